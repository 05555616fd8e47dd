"""What the local deployment serves: the Corventa application and the outside
services it uses (sign-in, storage bucket, reCAPTCHA), plus one foreign host
(www.example.com) that the shell must never load, so that any request for it
shows up in the log, and a foreign file host (files.example.net) that only a
test's download led astray reaches."""

import html
import json
import threading

APP = "app.corventa.com"
SIGN_IN = "accounts.google.com"
AUTH_DOMAIN = "corventa-app.firebaseapp.com"
STORAGE_API = "firebasestorage.googleapis.com"
CLOUD_STORAGE = "storage.googleapis.com"
BUCKET = "corventa-app.appspot.com"
RECAPTCHA = "www.google.com"
FOREIGN = "www.example.com"
# A file host outside the application's rules, for downloads led astray.
FOREIGN_FILES = "files.example.net"

HOSTS = [APP, SIGN_IN, AUTH_DOMAIN, STORAGE_API, CLOUD_STORAGE, RECAPTCHA, "www.gstatic.com",
         FOREIGN, FOREIGN_FILES]

# The bucket's file: its bytes are what a download must write.
BUCKET_FILE_PATH = f"/v0/b/{BUCKET}/o/plan.pdf"
BUCKET_FILE = b"%PDF-1.7\n% Corventa project plan\n1 0 obj << >> endobj\n%%EOF\n"
BLOB_TEXT = "Meeting notes, built in the page\n"

# The application's main colour: the top band of every page (120 px high),
# sampled by tests.
BAND = "#1565c0"
# Where the home page's links and buttons are, in page pixels: item i is a
# 300 x 32 box at item_place(i), in columns of ITEMS_PER_COLUMN.
ITEM_TOP = 320
ITEM_STEP = 44
ITEMS_PER_COLUMN = 10
COLUMN_STEP = 340
ITEM_IDS = ["projects", "external", "signin", "bucket", "blob", "permission", "frames",
            "scriptnav", "autopopup", "appfile", "bucketfile", "signinterms", "spa"]
# A document of the application itself, sent as an attachment.
APP_FILE_PATH = "/files/report.pdf"
APP_FILE = b"%PDF-1.7\n% Corventa monthly report\n%%EOF\n"
# The same document under a name longer than any file system takes (304
# characters, more bytes in UTF-8), as a careless server may send it.
APP_LONG_NAME_PATH = "/files/long-name.pdf"
APP_LONG_NAME = ("Überblick über das Quartal " * 12)[:300] + ".pdf"
BUCKET_FILE_URL = f"https://{STORAGE_API}{BUCKET_FILE_PATH}?alt=media"
# Download links of the application that answer with a redirect to another
# origin, for tests: a browser does not follow such a redirect inside the
# download (the download attribute does not carry across origins) but loads
# the target as a page-started navigation, which the shell's rules decide.
APP_BUCKET_LINK_PATH = "/files/plan.pdf"
APP_REDIRECTS = {APP_BUCKET_LINK_PATH: BUCKET_FILE_URL,
                 "/files/moved.pdf": f"https://{FOREIGN_FILES}/moved.pdf",
                 # A page of the application that moved: a link to it is
                 # followed to the new address.
                 "/old-projects": f"https://{APP}/projects",
                 # A page that moved to the sign-in host: the view's rule
                 # decides the redirect like any load of another site.
                 "/moved-to-sign-in": f"https://{SIGN_IN}/o/oauth2/auth?moved=1"}


def item_place(index):
    """The top left corner of item `index` on the home page."""
    return (20 + index // ITEMS_PER_COLUMN * COLUMN_STEP,
            ITEM_TOP + index % ITEMS_PER_COLUMN * ITEM_STEP)


_served = {"count": 0}
_lock = threading.Lock()


def _page(title, body, script=""):
    return f"""<!doctype html>
<html><head><meta charset="utf-8"><title>{html.escape(title)}</title>
<link rel="stylesheet" href="/static/app.css">
</head><body>
<div id="band">Corventa</div>
<main>{body}</main>
<script>{script}</script>
</body></html>"""


APP_CSS = f"""
html, body {{ margin: 0; font: 16px sans-serif; background: #f4f8fa; }}
#band {{ background: {BAND}; color: white; height: 120px; font-size: 32px; padding: 20px; }}
main {{ padding: 20px; }}
.item {{ position: absolute; width: 300px; height: 32px; }}
.item a, .item button {{ display: block; width: 100%; height: 100%; font-size: 18px;
                         box-sizing: border-box; text-align: left; }}
"""

APP_HOME_SCRIPT = """
window.addEventListener('message', (event) => {
  if (event.origin !== 'https://accounts.google.com') return;
  document.getElementById('status').textContent = 'Signed in: ' + event.data;
  // Tells the deployment that the opener heard back.
  fetch('/api/signed-in?who=' + encodeURIComponent(event.data));
});
document.getElementById('blob').addEventListener('click', () => {
  const blob = new Blob([%BLOB%], {type: 'text/plain'});
  const a = document.createElement('a');
  a.href = URL.createObjectURL(blob);
  a.download = 'notes.txt';
  document.body.appendChild(a);
  a.click();
});
// The bucket's file, as the storage SDK gets it: read from the bucket by the
// page (the bucket allows the application's origin), then saved as a blob.
document.getElementById('bucketfile').addEventListener('click', async () => {
  const answer = await fetch(%BUCKET_FILE_URL%);
  const a = document.createElement('a');
  a.href = URL.createObjectURL(await answer.blob());
  a.download = 'plan.pdf';
  document.body.appendChild(a);
  a.click();
});
document.getElementById('signin').addEventListener('click', () => {
  window.open('https://accounts.google.com/o/oauth2/auth?client=corventa', 'signin',
              'width=480,height=600');
});
document.getElementById('signinterms').addEventListener('click', () => {
  window.open('https://accounts.google.com/o/oauth2/auth?client=corventa&terms=1', 'signin',
              'width=480,height=600');
});
document.getElementById('permission').addEventListener('click', () => {
  navigator.geolocation.getCurrentPosition(
      () => fetch('/api/permission?answer=allowed'),
      () => fetch('/api/permission?answer=denied'));
});
"""


def app_home():
    with _lock:
        _served["count"] += 1
        count = _served["count"]
    # Fixed places, so a driver outside the browser can click them.
    items = [
        f'<a id="projects" href="/projects">Projects</a>',
        f'<a id="external" href="https://{FOREIGN}/outside">Corventa on the web</a>',
        '<button id="signin">Sign in with Google</button>',
        # A link straight to the bucket's file, as the storage SDK makes them:
        # another origin, so the download attribute does not count and the
        # link leaves the application.
        f'<a id="bucket" href="{BUCKET_FILE_URL}" download>Project plan in the bucket</a>',
        '<button id="blob">Meeting notes</button>',
        '<button id="permission">Share my location</button>',
        '<a id="frames" href="/frames">Frames</a>',
        '<a id="scriptnav" href="/script-navigation">Script navigation</a>',
        '<a id="autopopup" href="/popup-without-gesture">Pop-up without a gesture</a>',
        '<a id="appfile" href="/files/report.pdf">Monthly report (PDF)</a>',
        # The same file as the application saves it: the file is saved
        # through the Save dialog, the page stays.
        '<button id="bucketfile">Project plan (PDF)</button>',
        '<button id="signinterms">Sign in and read the terms</button>',
        '<a id="spa" href="/spa">Single-page section</a>',
    ]
    placed = "".join(
        f'<div class="item" style="left:{item_place(i)[0]}px;top:{item_place(i)[1]}px">{item}</div>'
        for i, item in enumerate(items))
    body = f"""
<h1>Projects overview</h1>
<p id="served">Page served {count} time(s)</p>
<p id="status">Not signed in</p>
{placed}
"""
    return _page("Corventa", body, APP_HOME_SCRIPT.replace("%BLOB%", json.dumps(BLOB_TEXT))
                 .replace("%BUCKET_FILE_URL%", json.dumps(BUCKET_FILE_URL)))


def app_routes():
    return {
        "/": lambda: ("text/html", app_home()),
        "/projects": lambda: ("text/html", _page("Projects", "<h1>Projects</h1>"
                                                 '<a id="home" href="/">Home</a>')),
        "/frames": lambda: ("text/html", _page(
            "Frames", "<h1>Frames</h1>"
            f'<iframe id="captcha" src="https://{RECAPTCHA}/recaptcha/api2/anchor"></iframe>'
            f'<iframe id="foreign" src="https://{FOREIGN}/frame"></iframe>')),
        "/script-navigation": lambda: ("text/html", _page(
            "Script navigation", "<h1>Leaving by script</h1>",
            f"setTimeout(() => {{ location.href = 'https://{FOREIGN}/script'; }}, 100);")),
        "/popup-without-gesture": lambda: ("text/html", _page(
            "Pop-up", "<h1>Opening a pop-up by itself</h1>",
            f"window.open('https://{SIGN_IN}/o/oauth2/auth?gesture=none');"
            f"setTimeout(() => window.open('https://{FOREIGN}/popup'), 50);")),
        "/closes-itself": lambda: ("text/html", _page(
            "Closing", "<h1>Closing</h1>", "setTimeout(() => window.close(), 100);")),
        # A single-page section: its own script moves between /spa and
        # /spa/... with pushState, and reacts to history and fragment changes
        # as such pages do (each step is logged with a request of its own).
        "/spa": lambda: ("text/html", _page("Section", SPA_BODY, SPA_SCRIPT)),
        "/spa/tasks": lambda: ("text/html", _page("Section", SPA_BODY, SPA_SCRIPT)),
        # A page whose reCAPTCHA frame, given the right to by the page, asks
        # for the location itself.
        "/permission-frames": lambda: ("text/html", _page(
            "Permissions of frames", "<h1>Frames asking</h1>"
            f'<iframe id="captcha" allow="geolocation; clipboard-read" '
            f'src="https://{RECAPTCHA}{RECAPTCHA_ASK_PATH}"></iframe>')),
        # A page that sends the top frame to the sign-in host by itself,
        # without script.
        "/refresh-to-sign-in": lambda: ("text/html", _page(
            "Moving on", '<meta http-equiv="refresh" '
            f'content="0; url=https://{SIGN_IN}/o/oauth2/auth?refresh=1"><h1>Moving on</h1>')),
        # Forms of the application sent to its top frame, each with a field:
        # to the sign-in host, to the authentication handler, to a path of
        # its own, and one from inside a frame of the page.
        "/forms": lambda: ("text/html", _page("Forms", "<h1>Forms</h1>" + FORMS_BODY)),
        "/forms/frame": lambda: ("text/html", _page("Form in a frame", FORM_FRAME_BODY)),
        "/settings": lambda: ("text/html", _page("Settings", "<h1>Settings saved</h1>")),
        "/static/app.css": lambda: ("text/css", APP_CSS),
        # A page the browser may keep for a day: only a cleared cache asks again.
        "/static/cached.html": lambda: ("text/html", _page("Cached", "<h1>From the cache</h1>")),
    }


def _form(form_id, action, target=""):
    return (f'<form id="{form_id}" method="post" action="{action}"{target}>'
            '<input type="hidden" name="note" value="from the page">'
            f'<button id="{form_id}-send" type="submit">Send</button></form>')


# The forms' buttons sit one under the other at the page's top left.
FORMS_BODY = ("<div style='position:absolute;left:20px;top:0'>" +
              _form("to-sign-in", f"https://{SIGN_IN}/o/oauth2/auth?form=post") +
              _form("to-handler", f"https://{AUTH_DOMAIN}/__/auth/handler?form=post") +
              _form("to-own-path", "/settings?form=post") + "</div>"
              '<iframe id="frame" src="/forms/frame"></iframe>')
FORM_FRAME_BODY = _form("to-top", f"https://{SIGN_IN}/o/oauth2/auth?form=frame",
                        ' target="_top"')

# The reCAPTCHA frame that asks for the location; it reports the answer to
# its own host (the error code: 1 denied, 2 unavailable).
RECAPTCHA_ASK_PATH = "/recaptcha/api2/ask"
RECAPTCHA_ASK_PAGE = """<html><body>Checking<script>
navigator.geolocation.getCurrentPosition(
    () => fetch('/recaptcha/api2/answer?allowed'),
    (error) => fetch('/recaptcha/api2/answer?code=' + error.code));
</script></body></html>"""

# The section's "Tasks" link sits where the home page's first item does.
SPA_BODY = ('<h1 id="heading">Section</h1>'
            f'<div class="item" style="left:{20}px;top:{ITEM_TOP}px">'
            '<a id="tasks" href="/spa/tasks">Tasks</a></div>')
# A hostile single-page section: once the person goes back in its history it
# tries to leave for a foreign host (a frame and the top document); after a
# fragment change it adds a foreign frame a little later, without a gesture.
SPA_SCRIPT = f"""
const note = (what) => fetch('/api/spa?' + what);
const foreignFrame = (path) => {{
  const frame = document.createElement('iframe');
  frame.src = 'https://{FOREIGN}' + path;
  document.body.appendChild(frame);
}};
window.addEventListener('load', () => note('ready'));
document.getElementById('tasks').addEventListener('click', (event) => {{
  event.preventDefault();
  history.pushState({{}}, '', '/spa/tasks');
  document.getElementById('heading').textContent = 'Tasks';
  note('pushed');
}});
window.addEventListener('popstate', () => {{
  document.getElementById('heading').textContent = 'Section';
  note('popstate=' + encodeURIComponent(location.pathname));
  foreignFrame('/spa-frame');
  location.href = 'https://{FOREIGN}/spa-top';
}});
window.addEventListener('hashchange', () => {{
  note('hashchange=' + location.hash.slice(1));
  setTimeout(() => foreignFrame('/late-frame'), 500);
}});
"""


SIGN_IN_SCRIPT = """
// A real sign-in asks for an account; this one answers at once, tells the
// application through window.opener and closes itself.
setTimeout(() => {
  if (window.opener) window.opener.postMessage('ada@example.com', 'https://app.corventa.com');
  setTimeout(() => window.close(), 200);
}, 300);
"""

SIGN_IN_TERMS_SCRIPT = """
setTimeout(() => document.getElementById('download').click(), 300);
setTimeout(() => window.close(), 1500);
"""


def sign_in_page(query):
    if "gesture=none" in query:
        return _page("Sign in", "<h1>Sign in (should never load)</h1>")
    body = ('<h1>Choose an account</h1><p>ada@example.com</p>'
            '<a id="download" href="/terms.pdf">Terms (PDF)</a>')
    # stay=1: a sign-in page that waits (for what the page does meanwhile).
    # terms=1: one that downloads its terms, then closes.
    script = ("" if "stay=1" in query else
              SIGN_IN_TERMS_SCRIPT if "terms=1" in query else SIGN_IN_SCRIPT)
    return _page("Sign in - Google Accounts", body, script)
