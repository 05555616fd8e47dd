// corventa: the product on the desktop a person has, its browser WebKitGTK.
// Without a display it says so in one line and ends with 1 before anything
// exists. Tests and the simulator use the headless entry
// (platform/win32/entry) instead.
#include "app/linux/desktop.h"

int main(int argc, char** argv) {
  corventa::desktop::Launch launch;
  launch.product = {CORVENTA_PRODUCT_NAME, CORVENTA_PRODUCT_VERSION};
  return corventa::desktop::RunOnDesktop(argc, argv, launch);
}
