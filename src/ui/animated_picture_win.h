// The frames of an animated picture (GIF) with each frame's own delay, each
// decoded when it is first shown and then kept ready to paint at the view's
// size, so that the window appears without waiting for all of them.
#pragma once

#include "ui/gui_win.h"

#include <memory>
#include <string>
#include <vector>

namespace tarnpro::gui {

class AnimatedPicture {
 public:
  // Opens the picture in the bytes. Returns false (and holds no frames) when
  // it is none. GDI+ must be started.
  bool Load(const std::string& bytes);

  // Frames are shown stretched to width x height pixels from now on.
  void Resize(int width, int height);

  bool empty() const { return frames_.empty(); }
  std::size_t frame_count() const { return frames_.size(); }

  // The frame to show now at the last Resize size; null before Resize, when
  // empty, or when this frame cannot be decoded.
  Gdiplus::Bitmap* current();
  // How long the current frame stays, in milliseconds.
  unsigned current_delay_ms() const;
  // Moves to the next frame, after the last back to the first.
  void Advance();

 private:
  struct Frame {
    std::unique_ptr<Gdiplus::Bitmap> scaled;  // at the view's size, once decoded
    bool undecodable = false;
    unsigned delay_ms = 0;
  };
  // The stream must outlive the image that reads from it.
  StreamHandle stream_;
  std::unique_ptr<Gdiplus::Image> image_;
  GUID dimension_{};
  std::vector<Frame> frames_;
  std::size_t index_ = 0;
  int width_ = 0;
  int height_ = 0;
};

// The delay of a GIF frame in milliseconds from its value in hundredths of
// a second: values below 2 (0 or 10 ms) mean 100 ms, as browsers show them.
unsigned FrameDelayMs(long hundredths);

}  // namespace tarnpro::gui
