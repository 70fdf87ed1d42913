/*
 * Decodes a still or animated picture from memory with GDI+ and hands out its frames scaled to a
 * set size. Load reads the frame count and delays but scales nothing; current scales a frame when
 * it is first asked for and keeps the copy until the next Resize. Advance moves to the next frame
 * and wraps round after the last.
 */
#include "ui/animated_picture_win.h"

#include <cstdint>
#include <cstring>

namespace tarnpro::gui {

unsigned FrameDelayMs(long hundredths) {
  // 0 and 1 become 100 ms, while 2 gives 20 ms. Negative values end here too, so the cast below
  // cannot wrap.
  if (hundredths < 2) return 100;
  return static_cast<unsigned>(hundredths) * 10u;
}

namespace {

// The frame delays of the image (PropertyTagFrameDelay, 32-bit values in
// hundredths of a second), one per frame when present.
std::vector<long> FrameDelays(Gdiplus::Image& image) {
  std::vector<long> delays;
  const UINT size = image.GetPropertyItemSize(PropertyTagFrameDelay);
  // The size is 0 when the image has no such property; the empty list then gives each frame 100 ms
  // in Load.
  if (size < sizeof(Gdiplus::PropertyItem)) return delays;
  std::vector<unsigned char> buffer(size);
  auto* item = reinterpret_cast<Gdiplus::PropertyItem*>(buffer.data());
  if (image.GetPropertyItem(PropertyTagFrameDelay, size, item) != Gdiplus::Ok) return delays;
  const std::size_t count = item->length / sizeof(std::int32_t);
  const auto* bytes = static_cast<const unsigned char*>(item->value);
  for (std::size_t i = 0; i < count; ++i) {
    std::int32_t value = 0;
    std::memcpy(&value, bytes + i * sizeof(value), sizeof(value));
    delays.push_back(value);
  }
  return delays;
}

}  // namespace

bool AnimatedPicture::Load(const std::string& bytes) {
  frames_.clear();
  index_ = 0;
  // The old image goes before its stream is replaced, since GDI+ needs the stream for as long as
  // the image lives. With the frames cleared as well, a failed load leaves current returning null.
  image_.reset();
  stream_ = MemoryStream(bytes);
  if (!stream_) return false;
  auto image = std::make_unique<Gdiplus::Image>(stream_.get());
  if (image->GetLastStatus() != Gdiplus::Ok || image->GetWidth() == 0) return false;
  dimension_ = Gdiplus::FrameDimensionTime;
  UINT count = image->GetFrameCount(&dimension_);
  if (count == 0) {
    // A still picture: no time dimension, one frame.
    dimension_ = Gdiplus::FrameDimensionPage;
    count = 1;
  }
  const std::vector<long> delays = FrameDelays(*image);
  frames_.resize(count);
  for (UINT i = 0; i < count; ++i) {
    frames_[i].delay_ms = FrameDelayMs(i < delays.size() ? delays[i] : 0);
  }
  image_ = std::move(image);
  return true;
}

void AnimatedPicture::Resize(int width, int height) {
  width_ = width;
  height_ = height;
  for (Frame& frame : frames_) frame.scaled.reset();
}

Gdiplus::Bitmap* AnimatedPicture::current() {
  if (frames_.empty() || width_ <= 0 || height_ <= 0) return nullptr;
  Frame& frame = frames_[index_];
  if (!frame.scaled && !frame.undecodable) {
    const bool selected =
        frames_.size() == 1 ||
        image_->SelectActiveFrame(&dimension_, static_cast<UINT>(index_)) == Gdiplus::Ok;
    if (selected) frame.scaled = ScaledCopy(*image_, width_, height_);
    // A failed frame is marked so that it is not decoded again at each call; Resize keeps the
    // mark, Load drops it.
    frame.undecodable = !frame.scaled;
  }
  return frame.scaled.get();
}

unsigned AnimatedPicture::current_delay_ms() const {
  return frames_.empty() ? 0 : frames_[index_].delay_ms;
}

void AnimatedPicture::Advance() {
  if (!frames_.empty()) index_ = (index_ + 1) % frames_.size();
}

}  // namespace tarnpro::gui
