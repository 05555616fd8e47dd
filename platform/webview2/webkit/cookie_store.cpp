#include "platform/webview2/webkit/cookie_store.h"

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>

namespace platform::webview2::webkit {
namespace {

// Empty when the store is sound, else what is wrong with it.
std::string Damage(const std::string& file) {
  sqlite3* db = nullptr;
  // Read-write, so that a journal left by a crash is rolled back as WebKit
  // would; nothing is created.
  int opened = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  std::string damage;
  if (opened != SQLITE_OK) {
    damage = db ? sqlite3_errmsg(db) : sqlite3_errstr(opened);
  } else {
    sqlite3_stmt* check = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &check, nullptr) != SQLITE_OK) {
      damage = sqlite3_errmsg(db);
    } else {
      int step = sqlite3_step(check);
      if (step != SQLITE_ROW) {
        damage = sqlite3_errmsg(db);
      } else {
        auto* answer = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
        if (!answer || std::string(answer) != "ok") damage = answer ? answer : "no answer";
      }
    }
    sqlite3_finalize(check);
  }
  sqlite3_close(db);
  return damage;
}

}  // namespace

void RepairCookieStore(const std::string& file) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return;
  std::string damage = Damage(file);
  if (damage.empty()) return;
  // Nothing of it is kept: a half-read store would bring back damage.
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
    std::filesystem::remove(file + suffix, error);
  }
  std::fprintf(stderr, "cookie store %s was damaged (%s): removed, a new one is made\n",
               file.c_str(), damage.c_str());
}

}  // namespace platform::webview2::webkit
