// corventa-local: the program, on the display, with its browser routed to the
// local deployment (server.py). The only entry that can route the browser:
// the product's own entry (corventa) reads no option or variable for it, so a
// product build cannot be redirected or made to trust another certificate.
//
//   corventa-local --proxy=http://127.0.0.1:PORT --certificates=DIR [program arguments]
// trusts DIR/<host>.pem for <host>, for each such file.
#include <dirent.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/linux/desktop.h"

namespace {

std::vector<std::pair<std::string, std::string>> CertificatesIn(const std::string& folder) {
  std::vector<std::pair<std::string, std::string>> found;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return found;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    const std::string suffix = ".pem";
    if (name.size() > suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      found.emplace_back(name.substr(0, name.size() - suffix.size()), folder + "/" + name);
    }
  }
  closedir(dir);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  corventa::desktop::Launch launch;
  launch.product = {CORVENTA_PRODUCT_NAME, CORVENTA_PRODUCT_VERSION};
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--proxy=", 8) == 0) {
      launch.routing.proxyUri = argv[i] + 8;
    } else if (std::strncmp(argv[i], "--certificates=", 15) == 0) {
      launch.routing.trustedCertificates = CertificatesIn(argv[i] + 15);
    } else {
      rest.push_back(argv[i]);
    }
  }
  if (launch.routing.proxyUri.empty() || launch.routing.trustedCertificates.empty()) {
    std::fprintf(stderr, "corventa-local: needs --proxy=URL and --certificates=DIR\n");
    return 2;
  }
  return corventa::desktop::RunOnDesktop(static_cast<int>(rest.size()), rest.data(), launch);
}
