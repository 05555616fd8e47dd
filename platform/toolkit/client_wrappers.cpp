// The C++ client classes over the embedding API.
#include <iostream>
#include <map>
#include <unordered_map>

#include "platform/toolkit/engine.h"
#include "platform/toolkit/method_channel.h"
#include "platform/toolkit/view_controller.h"

namespace toolkit {

// --- Messenger -------------------------------------------------------------------

class BinaryMessengerImpl : public BinaryMessenger {
 public:
  // Takes its own reference on the messenger, and the shared_ptr's deleter releases it. Slots and
  // reply closures copy this holder, so the messenger stays alive as long as any of them does.
  explicit BinaryMessengerImpl(ToolkitDesktopMessengerRef messenger)
      : messenger_(ToolkitDesktopMessengerAddRef(messenger), &ToolkitDesktopMessengerRelease) {}

  // Clears the callback of every channel that ever had a slot, including channels whose handler
  // was already removed.
  ~BinaryMessengerImpl() override {
    // Handlers stay registered with a running engine only as long as this
    // object can serve them.
    for (auto& [channel, slot] : slots_) {
      ToolkitDesktopMessengerSetCallback(messenger_.get(), channel.c_str(), nullptr, nullptr);
    }
  }

  // Without a reply the message is sent as is. With one, a PendingReply is stored in pending_
  // under its own address, and that address is the engine's user data. If the send fails the entry
  // is erased at once, so the reply is never called.
  void Send(const std::string& channel, const uint8_t* message, size_t message_size,
            BinaryReply reply) const override {
    if (!messenger_) return;
    if (!reply) {
      ToolkitDesktopMessengerSend(messenger_.get(), channel.c_str(), message, message_size);
      return;
    }
    // Kept here rather than handed to the engine, so that a reply the engine
    // never delivers (it shut down first) is freed with this object.
    auto pending = std::make_unique<PendingReply>();
    pending->owner = this;
    pending->reply = std::move(reply);
    PendingReply* key = pending.get();
    pending_[key] = std::move(pending);
    if (!ToolkitDesktopMessengerSendWithReply(messenger_.get(), channel.c_str(), message,
                                              message_size, &OnReply, key)) {
      pending_.erase(key);
    }
  }

  // A slot is created once per channel and never removed. The Slot pointer handed to the engine
  // therefore stays valid while this object lives, even across handler removal.
  void SetMessageHandler(const std::string& channel, BinaryMessageHandler handler) override {
    if (!messenger_) return;
    auto& slot = slots_[channel];
    if (!slot) {
      slot = std::make_unique<Slot>();
      slot->messenger = messenger_;
    }
    if (!handler) {
      slot->handler.reset();
      ToolkitDesktopMessengerSetCallback(messenger_.get(), channel.c_str(), nullptr, nullptr);
      return;
    }
    // Replacing the shared_ptr leaves a call already running in OnMessage with its own copy of the
    // old handler.
    slot->handler = std::make_shared<BinaryMessageHandler>(std::move(handler));
    ToolkitDesktopMessengerSetCallback(messenger_.get(), channel.c_str(), &OnMessage, slot.get());
  }

 private:
  using MessengerHolder = std::shared_ptr<ToolkitDesktopMessenger>;

  // The owner back-pointer lets the static OnReply find the map that holds this entry.
  struct PendingReply {
    const BinaryMessengerImpl* owner = nullptr;
    BinaryReply reply;
  };

  // One per channel that ever had a handler; lives as long as this object.
  struct Slot {
    MessengerHolder messenger;
    std::shared_ptr<BinaryMessageHandler> handler;
  };

  // An unknown key means the entry was already taken, so nothing is called. The entry is moved out
  // and erased before the reply runs, so the reply may call Send again and modify pending_ without
  // disturbing this lookup.
  static void OnReply(const uint8_t* data, size_t size, void* userData) {
    auto* key = static_cast<PendingReply*>(userData);
    auto& pending = key->owner->pending_;
    auto found = pending.find(key);
    if (found == pending.end()) return;
    std::unique_ptr<PendingReply> entry = std::move(found->second);
    pending.erase(found);
    entry->reply(data, size);
  }

  static void OnMessage(ToolkitDesktopMessengerRef, const ToolkitDesktopMessage* message,
                        void* userData) {
    auto* slot = static_cast<Slot*>(userData);
    // A copy: the handler may remove or replace itself while it runs.
    std::shared_ptr<BinaryMessageHandler> handler = slot->handler;
    if (!handler) return;
    // Shared by every copy of the reply closure, so only the first call sends a response and later
    // calls do nothing.
    auto answered = std::make_shared<bool>(false);
    BinaryReply reply = [messenger = slot->messenger, handle = message->response_handle,
                         answered](const uint8_t* data, size_t size) {
      if (*answered) return;
      *answered = true;
      // Responses go out only while the engine runs, and under the lock it
      // takes to shut down. The reference held here keeps the messenger
      // object itself alive however late this runs.
      ToolkitDesktopMessengerLock(messenger.get());
      // Once the engine is no longer available, the response is dropped silently.
      if (ToolkitDesktopMessengerIsAvailable(messenger.get())) {
        ToolkitDesktopMessengerSendResponse(messenger.get(), handle, data, size);
      }
      ToolkitDesktopMessengerUnlock(messenger.get());
    };
    (*handler)(message->message, message->message_size, std::move(reply));
  }

  MessengerHolder messenger_;
  std::map<std::string, std::unique_ptr<Slot>> slots_;
  // Mutable because Send is const but must record pending replies.
  mutable std::unordered_map<PendingReply*, std::unique_ptr<PendingReply>> pending_;
};

// --- Engine ----------------------------------------------------------------------

Engine::Engine(const EngineProject& project) {
  // Holds pointers into the project's own strings; they only need to last until
  // ToolkitDesktopEngineCreate returns.
  std::vector<const char*> argv;
  for (const auto& argument : project.entry_point_arguments()) argv.push_back(argument.c_str());
  ToolkitDesktopEngineProperties properties{};
  properties.assets_path = AsWide(project.assets_path().c_str());
  properties.icu_data_path = AsWide(project.icu_data_path().c_str());
  properties.ui_library_path = AsWide(project.ui_library_path().c_str());
  properties.entry_point = nullptr;
  properties.entry_point_argc = static_cast<int>(argv.size());
  // Null rather than a pointer into an empty vector when there are no arguments.
  properties.entry_point_argv = argv.empty() ? nullptr : argv.data();
  engine_ = ToolkitDesktopEngineCreate(&properties);
  // Without an engine there is no messenger, and messenger() returns null.
  if (engine_) {
    messenger_ = std::make_unique<BinaryMessengerImpl>(ToolkitDesktopEngineGetMessenger(engine_));
  }
}

// After RelinquishEngine the engine belongs to the view controller, so it is only destroyed here
// while this object still owns it.
Engine::~Engine() {
  // The engine goes first: nothing calls back into this object afterwards.
  if (engine_ && owns_engine_) ToolkitDesktopEngineDestroy(engine_);
  engine_ = nullptr;
}

BinaryMessenger* Engine::messenger() { return messenger_.get(); }

// Registers OnNextFrame with this object as user data. A null callback unregisters it instead. A
// callback set earlier that has not fired yet is replaced.
void Engine::SetNextFrameCallback(std::function<void()> callback) {
  if (!engine_) return;
  next_frame_callback_ = std::move(callback);
  ToolkitDesktopEngineSetNextFrameCallback(engine_, next_frame_callback_ ? &OnNextFrame : nullptr,
                                           this);
}

void Engine::OnNextFrame(void* user_data) {
  auto* self = static_cast<Engine*>(user_data);
  // Taken out first: the callback may set the next one, or destroy us.
  std::function<void()> callback = std::move(self->next_frame_callback_);
  // A moved-from std::function is left in an unspecified state, so it is cleared explicitly. That
  // makes the callback one-shot unless it sets a new one.
  self->next_frame_callback_ = nullptr;
  if (callback) callback();
}

void Engine::ReloadSystemFonts() {
  if (engine_) ToolkitDesktopEngineReloadSystemFonts(engine_);
}

// Keeps engine_ so messenger() and the other calls go on working, but the destructor no longer
// destroys the engine.
ToolkitDesktopEngineRef Engine::RelinquishEngine() {
  owns_engine_ = false;
  return engine_;
}

// --- View controller ---------------------------------------------------------------

ViewController::ViewController(int width, int height, const EngineProject& project) {
  engine_ = std::make_unique<Engine>(project);
  if (!engine_->valid()) {
    engine_.reset();
    return;
  }
  // Ownership of the engine passes to the controller. The Engine object is kept only for its
  // messenger.
  controller_ = ToolkitDesktopViewControllerCreate(width, height, engine_->RelinquishEngine());
  if (!controller_) {
    // The engine was destroyed with the failed controller.
    engine_.reset();
    return;
  }
  // A view exists only when the controller was created.
  view_ = std::make_unique<View>(ToolkitDesktopViewControllerGetView(controller_));
}

// The controller goes first and takes the engine with it. The Engine wrapper is reset last and
// does not destroy the engine again.
ViewController::~ViewController() {
  if (controller_) ToolkitDesktopViewControllerDestroy(controller_);
  controller_ = nullptr;
  view_.reset();
  engine_.reset();
}

// nullopt both when there is no controller and when the controller left the message unhandled.
// result is used only when it was handled.
std::optional<LRESULT> ViewController::HandleTopLevelWindowProc(HWND hwnd, UINT message,
                                                                WPARAM wparam, LPARAM lparam) {
  if (!controller_) return std::nullopt;
  LRESULT result = 0;
  if (ToolkitDesktopViewControllerHandleTopLevelWindowProc(controller_, hwnd, message, wparam,
                                                           lparam, &result)) {
    return result;
  }
  return std::nullopt;
}

void ViewController::ForceRedraw() {
  if (controller_) ToolkitDesktopViewControllerForceRedraw(controller_);
}

// --- Method channel ------------------------------------------------------------------

namespace {

// Turns each MethodResult outcome into envelope bytes with the codec and sends them through the
// BinaryReply the message came with.
class ReplyMethodResult : public MethodResult {
 public:
  ReplyMethodResult(BinaryReply reply, const StandardMethodCodec* codec)
      : reply_(std::move(reply)), codec_(codec) {}

 protected:
  void SuccessInternal(const EncodableValue* result) override {
    Send(codec_->EncodeSuccessEnvelope(result));
  }
  void ErrorInternal(const std::string& code, const std::string& message,
                     const EncodableValue* details) override {
    Send(codec_->EncodeErrorEnvelope(code, message, details));
  }
  // Empty bytes are the messenger's "not implemented" answer.
  void NotImplementedInternal() override { Send({}); }

 private:
  // With a null reply nothing is sent.
  void Send(const std::vector<uint8_t>& bytes) {
    if (reply_) reply_(bytes.data(), bytes.size());
  }
  BinaryReply reply_;
  const StandardMethodCodec* codec_;
};

}  // namespace

// The codec is not owned. Handlers and reply closures capture the raw pointer, so it must outlive
// them.
MethodChannel::MethodChannel(BinaryMessenger* messenger, std::string name,
                             const StandardMethodCodec* codec)
    : messenger_(messenger), name_(std::move(name)), codec_(codec) {}

void MethodChannel::SetMethodCallHandler(MethodCallHandler handler) const {
  if (!messenger_) return;
  if (!handler) {
    messenger_->SetMessageHandler(name_, nullptr);
    return;
  }
  messenger_->SetMessageHandler(
      name_, [handler = std::move(handler), codec = codec_, name = name_](
                 const uint8_t* message, size_t size, BinaryReply reply) {
        // The handler is only called for a message that decodes as a method call.
        std::unique_ptr<MethodCall> call = codec->DecodeMethodCall(message, size);
        if (!call) {
          std::cerr << "Unable to construct method call from message on channel " << name
                    << std::endl;
          // An undecodable message is answered like a channel without a handler: with an empty
          // response.
          reply(nullptr, 0);
          return;
        }
        // Each call gets its own result object, which owns the reply for that one message.
        handler(*call, std::make_unique<ReplyMethodResult>(std::move(reply), codec));
      });
}

void MethodChannel::InvokeMethod(const std::string& method,
                                 std::unique_ptr<EncodableValue> arguments,
                                 std::unique_ptr<MethodResult> result) const {
  if (!messenger_) return;
  // The message is encoded before the result is checked, because it is sent in both cases.
  std::vector<uint8_t> message = codec_->EncodeMethodCall(method, arguments.get());
  if (!result) {
    messenger_->Send(name_, message.data(), message.size(), nullptr);
    return;
  }
  // BinaryReply is a std::function and needs a copyable callable. A unique_ptr capture would not
  // be copyable, so the result is moved into a shared_ptr.
  std::shared_ptr<MethodResult> shared(std::move(result));
  messenger_->Send(name_, message.data(), message.size(),
                   [shared, codec = codec_](const uint8_t* data, size_t size) {
                     auto reply = codec->DecodeEnvelope(data, size);
                     // Bytes that are not a valid envelope reach the caller as an error with code
                     // "malformed".
                     if (!reply) {
                       shared->Error("malformed", "The reply is not a valid envelope");
                       return;
                     }
                     // Each reply kind is passed to the matching MethodResult method, with the
                     // decoded values borrowed from reply for the length of that call.
                     switch (reply->kind) {
                       case MethodReply::Kind::kSuccess:
                         shared->Success(&reply->result);
                         break;
                       case MethodReply::Kind::kError:
                         shared->Error(reply->errorCode, reply->errorMessage,
                                       &reply->errorDetails);
                         break;
                       case MethodReply::Kind::kNotImplemented:
                         shared->NotImplemented();
                         break;
                     }
                   });
}

}  // namespace toolkit
