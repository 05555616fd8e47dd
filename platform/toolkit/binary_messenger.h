// Raw messages between the executable and the UI, by channel name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace toolkit {

// Called once with the other side's response bytes; an empty response means
// "not implemented" (no handler on that channel).
using BinaryReply = std::function<void(const uint8_t* data, size_t size)>;

// Handles one message from the UI. `reply` sends the response; call it at
// most once. It does nothing once the engine has shut down.
using BinaryMessageHandler =
    std::function<void(const uint8_t* message, size_t message_size, BinaryReply reply)>;

class BinaryMessenger {
 public:
  virtual ~BinaryMessenger() = default;

  // Sends to the UI on `channel`. `reply`, when set, is called later with the
  // response; it is not called when the engine shuts down first.
  virtual void Send(const std::string& channel, const uint8_t* message, size_t message_size,
                    BinaryReply reply = nullptr) const = 0;

  // Sets the handler for messages from the UI on `channel`; a null handler
  // removes it, and the UI's messages are then answered "not implemented".
  virtual void SetMessageHandler(const std::string& channel, BinaryMessageHandler handler) = 0;
};

}  // namespace toolkit
