// The host's own load (Navigate, Reload, GoBack, GoForward) from the moment
// it is handed to WebKit until WebKit acts on it. WebKit's decisions do not
// say which frame they are for, so only the decision for the address the
// host asked for is taken as the host's, and only once: any other navigation
// meanwhile still goes through the rules.
#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace platform::webview2::webkit {

class HostLoad {
 public:
  enum class State {
    kNone,
    // A fragment or a history entry of the document shown: no load follows,
    // only a change of address (and perhaps a decision for it).
    kSameDocument,
    // A load handed to WebKit; its top-frame decision not seen yet.
    kAwaitingDecision,
    // Its decision was let through; its load has not started yet.
    kAwaitingStart,
  };

  State state() const { return state_; }
  // Whether a load of the host's is on its way to starting.
  bool loading() const {
    return state_ == State::kAwaitingDecision || state_ == State::kAwaitingStart;
  }
  // `uris`: the addresses WebKit may name the load by.
  void Expect(State state, std::vector<std::string> uris) {
    state_ = state;
    uris_ = std::move(uris);
  }
  void Clear() { Expect(State::kNone, {}); }
  // A newer navigation replaces this one: a decision for it that is still
  // to come is refused (once), not taken for the page's. WebKit decides in
  // order, so none comes once a later load has started.
  void Drop() {
    if (state_ == State::kAwaitingDecision) dropped_ = uris_;
    Clear();
  }
  bool TakeDropped(const std::string& uri) {
    if (std::find(dropped_.begin(), dropped_.end(), uri) == dropped_.end()) return false;
    dropped_.clear();
    return true;
  }

  // Whether a (non-redirect) decision for `uri` is the host's load.
  bool TakeDecision(const std::string& uri) {
    if (state_ != State::kAwaitingDecision && state_ != State::kSameDocument) return false;
    if (std::find(uris_.begin(), uris_.end(), uri) == uris_.end()) return false;
    if (state_ == State::kAwaitingDecision) {
      state_ = State::kAwaitingStart;
    } else {
      Clear();
    }
    return true;
  }
  // Whether a top-frame load that starts now is the host's. A start before
  // the host's decision was seen is some other load's.
  bool TakeStart() {
    bool ours = state_ == State::kAwaitingStart;
    Clear();
    dropped_.clear();
    return ours;
  }
  // The document shown moved to `uri` without a load.
  void AddressChanged(const std::string& uri) {
    if (state_ == State::kSameDocument &&
        std::find(uris_.begin(), uris_.end(), uri) != uris_.end()) {
      Clear();
    }
  }

 private:
  State state_ = State::kNone;
  std::vector<std::string> uris_;
  std::vector<std::string> dropped_;
};

}  // namespace platform::webview2::webkit
