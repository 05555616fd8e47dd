#!/usr/bin/env python3
"""The URI differential: the stand-in's CreateUri against Wine's urlmon CreateUri.

Builds the Windows half (uri-probe.exe, with the mingw-w64 toolchain) when
needed, collects the URLs (tests/data/url/*.json, the URLs the policy tests
give CreateUri, the fuzz corpora, and seeded mutations of the policy tests'
URLs), runs uri-probe.exe under Wine and then
uri-differential (Linux), and prints every disagreement in what the policy
reads: whether parsing fails, scheme, host, port, path, user info, user name,
password, and the authority (which shows whether a port was written).

For every URL the navigation policy's verdicts are computed twice: on the
stand-in's parse and with the stand-in replaying Wine's parse. A disagreement
that changes a verdict is a bug; with --check the script exits 1 when there is
one. Property-only disagreements are listed, never failed.

Missing Wine or mingw-w64 is a failure (exit 2) with a message: run
scripts/setup.sh.
"""
import argparse
import collections
import json
import os
import random
import shutil
import subprocess
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
CROSS_COMPILER = "x86_64-w64-mingw32-g++-posix"
TOOLCHAIN = os.path.join(ROOT, "cmake", "toolchains", "mingw-w64-x86_64.cmake")

# What the policy reads of the URI object, and the authority for the port.
PROPERTIES = ["createUri", "schemeName", "host", "port", "authority", "path",
              "userInfo", "userName", "password"]
# The policy's answers in policy-check's JSON report.
VERDICTS = ["appOrigin", "appBlob", "signIn", "allowedFrame", "allowedDownload",
            "openExternally", "Main", "SignInPopup", "BlobPopup", "newWindow"]


def fail(message, code=2):
    print("uri-differential: " + message, file=sys.stderr)
    sys.exit(code)


def run(command, **kwargs):
    result = subprocess.run(command, **kwargs)
    if result.returncode != 0:
        fail("%s exited with %d" % (" ".join(command), result.returncode), 1)
    return result


def build_windows_half(work):
    if not shutil.which(CROSS_COMPILER):
        fail("the cross compiler %s is missing (scripts/setup.sh installs it)" % CROSS_COMPILER)
    build = os.path.join(work, "windows")
    if not os.path.exists(os.path.join(build, "build.ninja")):
        run(["cmake", "-S", os.path.join(ROOT, "tools", "uri_differential", "windows"),
             "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
             "-DCMAKE_TOOLCHAIN_FILE=" + TOOLCHAIN], stdout=subprocess.DEVNULL)
    run(["cmake", "--build", build, "-j2"], stdout=subprocess.DEVNULL)
    return os.path.join(build, "uri-probe.exe")


POLICY_TESTS = ["webview_host_navigation_policy_test", "webview_host_navigation_windows_parse_test"]


def build_linux_half(build):
    run(["cmake", "--build", build, "-j2", "--target", "uri-differential"] + POLICY_TESTS,
        stdout=subprocess.DEVNULL)
    return (os.path.join(build, "bin", "uri-differential"),
            [os.path.join(build, "tests", name) for name in POLICY_TESTS])


def url_table_inputs():
    """(source, url) from tests/data/url/*.json."""
    data = os.path.join(ROOT, "tests", "data", "url")
    with open(os.path.join(data, "urltestdata.json"), encoding="utf-8") as f:
        for item in json.load(f):
            if isinstance(item, dict):
                yield "urltestdata.json", item["input"]
    with open(os.path.join(data, "policy_oracle.json"), encoding="utf-8") as f:
        for item in json.load(f)["urls"]:
            yield "policy_oracle.json", item["input"]
    with open(os.path.join(data, "idna_labels.json"), encoding="utf-8") as f:
        for host, _ in json.load(f)["hosts"]:
            yield "idna_labels.json", "https://%s/" % host


def policy_test_inputs(policy_tests, work):
    """Every string the policy tests give CreateUri, recorded by the stand-in."""
    for policy_test in policy_tests:
        name = os.path.basename(policy_test)
        record = os.path.join(work, name + ".urls.jsonl")
        if os.path.exists(record):
            os.remove(record)
        env = dict(os.environ, CORVENTA_RECORD_CREATE_URI=record)
        result = subprocess.run([policy_test], env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        if result.returncode != 0:
            print("uri-differential: warning: %s failed; its URLs are still compared" % name,
                  file=sys.stderr)
        if not os.path.exists(record):
            fail("%s recorded no URL" % policy_test, 1)
        with open(record, encoding="utf-8") as f:
            for line in f:
                yield name.replace("webview_host_", ""), json.loads(line)


# What mutated_inputs inserts: characters and escapes on which URL parsers
# are known to part (invisible and full-width characters, escapes of
# delimiters and of unreserved characters, dot segments, ports, brackets).
MUTATION_PIECES = [
    "\u00ad", "\u200b", "\uff0e", "\u3002", "\uff41", "\u0130", "\u017f", "\u212a",
    "\u00e9", "\u0080", "\u00a0", "\ufffd", "\ud800", "\udc00",
    "%2e", "%2E", "%2f", "%2F", "%5c", "%40", "%3a", "%23", "%3f", "%00", "%61", "%41",
    "%7e", "%25", "%", "%%", "@", ":", "::", "/", "//", "/./", "/../", "/.%2e/", ".", "..",
    "[", "]", "[::1]", ";", "?", "#", "&", "=", "~", "_", "!", "$", "'", "(", ")", "*",
    "+", ",", "\"", "<", ">", "^", "`", "{", "|", "}", "xn--", "xn--a", "0x", "0",
    ":443", ":0443", ":80", "A", "Z"]


def mutated_inputs(bases, count=20000, seed=20261218):
    """Seeded mutations of `bases` (the policy tests' URLs, which hold the
    build's hosts): one to three insertions, deletions or upper-casings each."""
    rng = random.Random(seed)
    bases = sorted(set(url for url in bases if len(url) < 300))
    for _ in range(count):
        url = rng.choice(bases)
        for _ in range(rng.choice([1, 1, 1, 2, 3])):
            at = rng.randrange(len(url) + 1)
            operation = rng.random()
            if operation < 0.7:
                url = url[:at] + rng.choice(MUTATION_PIECES) + url[at:]
            elif operation < 0.85:
                url = url[:at] + url[at + 1:]
            else:
                url = url[:at] + url[at:].upper()
        yield "mutations", url


def fuzz_inputs(linux_tool):
    """The seeded fuzz corpora, decoded as the policy fuzzer reads its input.
    The other corpora (codec, display list) are binary messages: only their
    URL-like strings would matter, and they hold none today; they are decoded
    the same way so that a URL added there is compared too."""
    fuzz = os.path.join(ROOT, "fuzz")
    for target in sorted(os.listdir(fuzz)):
        corpus = os.path.join(fuzz, target, "corpus")
        if not os.path.isdir(corpus):
            continue
        files = [os.path.join(corpus, name) for name in sorted(os.listdir(corpus))]
        if not files:
            continue
        out = run([linux_tool, "decode-fuzz-input"] + files, stdout=subprocess.PIPE).stdout
        for line in out.decode("utf-8").splitlines():
            yield "fuzz/%s" % target, json.loads(line)


def run_wine(probe, work, inputs_name, records_path):
    wine = shutil.which("wine") or shutil.which("wine64")
    if not wine:
        fail("wine is missing (scripts/setup.sh installs it)")
    # No Mono or Gecko install prompts in a new prefix, no debug chatter.
    env = dict(os.environ, WINEPREFIX=os.path.join(work, "wineprefix"), WINEARCH="win64",
               WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    try:
        with open(records_path, "wb") as out:
            result = subprocess.run([wine, probe, inputs_name], cwd=work, env=env, stdout=out)
    finally:
        subprocess.run(["wineserver", "-k"], env=env, stderr=subprocess.DEVNULL)
    if result.returncode != 0:
        fail("uri-probe.exe under Wine exited with %d" % result.returncode, 1)


def short(value, width=60):
    text = json.dumps(value, ensure_ascii=True)
    return text if len(text) <= width else text[:width - 3] + "..."


def property_value(record, name):
    if name == "createUri":
        return record["createUri"]
    # A read the failed parse does not have.
    return record.get(name, None)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--linux-build", default=os.path.join(ROOT, "build"),
                        help="Linux build folder; its targets are built (default: build)")
    parser.add_argument("--linux-tool", help="uri-differential, already built")
    parser.add_argument("--policy-tests", nargs="+",
                        help="the policy test executables, already built: " + ", ".join(POLICY_TESTS))
    parser.add_argument("--work", help="folder for the Windows build, the Wine prefix and results")
    parser.add_argument("--check", action="store_true",
                        help="exit 1 when a disagreement changes a policy verdict")
    args = parser.parse_args()

    work = os.path.abspath(args.work or os.path.join(args.linux_build, "uri-differential"))
    os.makedirs(work, exist_ok=True)
    probe = build_windows_half(work)
    if args.linux_tool and args.policy_tests:
        linux_tool, policy_tests = args.linux_tool, args.policy_tests
    else:
        linux_tool, policy_tests = build_linux_half(args.linux_build)

    sources = collections.OrderedDict()
    policy_test_urls = list(policy_test_inputs(policy_tests, work))
    for generator in (url_table_inputs(), policy_test_urls, fuzz_inputs(linux_tool),
                      mutated_inputs(url for _, url in policy_test_urls)):
        for source, url in generator:
            sources.setdefault(url, source)
    inputs_name = "inputs.jsonl"
    with open(os.path.join(work, inputs_name), "w", encoding="ascii") as f:
        for url in sources:
            f.write(json.dumps(url, ensure_ascii=True) + "\n")

    records = os.path.join(work, "windows.jsonl")
    run_wine(probe, work, inputs_name, records)
    compared = run([linux_tool, "compare", records], stdout=subprocess.PIPE).stdout
    with open(os.path.join(work, "compared.jsonl"), "wb") as f:
        f.write(compared)
    rows = [json.loads(line) for line in compared.decode("utf-8").splitlines()]
    if len(rows) != len(sources):
        fail("%d URLs in, %d compared" % (len(sources), len(rows)), 1)

    by_property = collections.defaultdict(list)
    verdict_changes = []
    table = []
    for row in rows:
        url, mine, theirs = row["url"], row["standIn"], row["windows"]
        differing = [p for p in PROPERTIES if property_value(mine, p) != property_value(theirs, p)]
        # When one side fails, the other properties differ only because of it.
        if "createUri" in differing:
            differing = ["createUri"]
        changed = [v for v in VERDICTS if row["standInPolicy"][v] != row["windowsPolicy"][v]]
        for p in differing:
            by_property[p].append(url)
            table.append((sources[url], url, p, property_value(mine, p),
                          property_value(theirs, p), bool(changed)))
        if changed:
            verdict_changes.append((url, changed, row))

    with open(os.path.join(work, "disagreements.tsv"), "w", encoding="utf-8") as f:
        f.write("source\turl\tproperty\tstand-in\twine\tverdict changed\n")
        for source, url, p, mine, theirs, changed in table:
            f.write("%s\t%s\t%s\t%s\t%s\t%s\n" % (source, json.dumps(url), p, json.dumps(mine),
                                                  json.dumps(theirs), "yes" if changed else "no"))

    print("URI differential: %d URLs (%s)" % (len(rows), ", ".join(
        "%s %d" % (s, n) for s, n in collections.Counter(sources.values()).items())))
    print("URLs with a property disagreement: %d; with a verdict disagreement: %d" % (
        len({row[1] for row in table}), len(verdict_changes)))
    print("\n%-10s %6s  %s" % ("property", "URLs", "examples: URL | stand-in | wine"))
    for p in PROPERTIES:
        urls = by_property.get(p, [])
        print("%-10s %6d" % (p, len(urls)))
        for source, url, prop, mine, theirs, _ in [r for r in table if r[2] == p][:4]:
            print("    %s | %s | %s" % (short(url), short(mine, 40), short(theirs, 40)))
    print("\nfull table: %s" % os.path.join(work, "disagreements.tsv"))

    if verdict_changes:
        print("\nVERDICT DISAGREEMENTS (stand-in -> wine):")
        for url, changed, row in verdict_changes:
            print("  %s (%s)" % (short(url, 100), sources[url]))
            for v in changed:
                print("      %s: %s -> %s" % (v, row["standInPolicy"][v], row["windowsPolicy"][v]))
    else:
        print("\nNo disagreement changes a policy verdict.")
    if args.check and verdict_changes:
        sys.exit(1)


if __name__ == "__main__":
    main()
