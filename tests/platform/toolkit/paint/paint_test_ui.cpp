// A UI library for the engine's painting tests: every frame it submits the
// display list it holds. It starts with a white page and a red square at
// (10, 10, 20 x 20); a message on "paint/list" replaces the bytes (valid or
// not) and asks for a frame. A message on "paint/tooltip" of four doubles
// (left, top, width, height) shows a tooltip node with that box; an empty
// one takes it away.
#include <cstring>
#include <optional>
#include <vector>

#include "platform/toolkit/paint/display_list.h"
#include "platform/toolkit/ui_library_abi.h"

namespace {

class PaintTestUi : public toolkit::UiLibrary {
 public:
  explicit PaintTestUi(toolkit::EngineHost* host) : host_(host) {
    toolkit::paint::DisplayListEncoder encoder;
    encoder.FillRect({0, 0, 4000, 4000}, 0xFFFFFFFF);
    encoder.FillRect({10, 10, 20, 20}, 0xFFFF0000);
    list_ = encoder.Take();
    host_->SetMessageHandler(
        "paint/list", [this](const uint8_t* data, size_t size, toolkit::BinaryReply respond) {
          list_.assign(data, data + size);
          host_->ScheduleFrame();
          respond(nullptr, 0);
        });
    host_->SetMessageHandler(
        "paint/tooltip", [this](const uint8_t* data, size_t size, toolkit::BinaryReply respond) {
          tooltip_.reset();
          if (size == 4 * sizeof(double)) {
            double box[4];
            std::memcpy(box, data, sizeof(box));
            toolkit::SemanticsNode node;
            node.kind = "tooltip";
            node.text = "Tip";
            node.left = box[0];
            node.top = box[1];
            node.width = box[2];
            node.height = box[3];
            tooltip_ = node;
          }
          host_->ScheduleFrame();
          respond(nullptr, 0);
        });
  }
  void DrawFrame(const toolkit::FrameInfo&) override {
    host_->SubmitDisplayList(list_.data(), list_.size());
  }
  void OnPointerTap(double, double) override {}
  std::vector<toolkit::SemanticsNode> Semantics() override {
    if (!tooltip_) return {};
    return {*tooltip_};
  }
  void OnSystemFontsChanged() override {}
  void Shutdown() override {
    host_->SetMessageHandler("paint/list", nullptr);
    host_->SetMessageHandler("paint/tooltip", nullptr);
  }

 private:
  toolkit::EngineHost* host_;
  std::vector<uint8_t> list_;
  std::optional<toolkit::SemanticsNode> tooltip_;
};

}  // namespace

extern "C" toolkit::UiLibrary* ToolkitUiLibraryMain(toolkit::EngineHost* host, int,
                                                    const char* const*) {
  return new PaintTestUi(host);
}
