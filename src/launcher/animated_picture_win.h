// The frames of an animated picture (GIF) with each frame's own delay,
// decoded once and kept ready to paint at the view's size.
#pragma once

#include "base/gui_win.h"

#include <memory>
#include <string>
#include <vector>

namespace tarnpro::gui {

class AnimatedPicture {
 public:
  // Decodes every frame of the picture in the bytes. Frames that cannot be
  // decoded are dropped. Returns false (and holds no frames) when no frame
  // is left. GDI+ must be started.
  bool Load(const std::string& bytes);

  // Prepares every frame stretched to width x height pixels.
  void Resize(int width, int height);

  bool empty() const { return frames_.empty(); }
  std::size_t frame_count() const { return frames_.size(); }

  // The frame to show now at the last Resize size; null before Resize or
  // when empty.
  Gdiplus::Bitmap* current() const;
  // How long the current frame stays, in milliseconds.
  unsigned current_delay_ms() const;
  // Moves to the next frame, after the last back to the first.
  void Advance();

 private:
  struct Frame {
    std::unique_ptr<Gdiplus::Bitmap> full;    // at the picture's own size
    std::unique_ptr<Gdiplus::Bitmap> scaled;  // at the view's size
    unsigned delay_ms = 0;
  };
  std::vector<Frame> frames_;
  std::size_t index_ = 0;
};

// The delay of a GIF frame in milliseconds from its value in hundredths of
// a second: values below 2 (0 or 10 ms) mean 100 ms, as browsers show them.
unsigned FrameDelayMs(long hundredths);

}  // namespace tarnpro::gui
