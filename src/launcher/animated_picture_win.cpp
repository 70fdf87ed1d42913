/*
 * Decodes a picture into one bitmap per frame, each with its delay, and then serves the frames as
 * an endless cycle. Load fills the list and Resize makes the copies that current() hands out, so a
 * new Load needs a new Resize before painting. Advance moves the index that current() and
 * current_delay_ms() share.
 */
#include "launcher/animated_picture_win.h"

#include <cstdint>
#include <cstring>

namespace tarnpro::gui {

unsigned FrameDelayMs(long hundredths) {
  // Negative values end here too, so the cast below sees only 2 or more: 5 gives 50 ms.
  if (hundredths < 2) return 100;
  return static_cast<unsigned>(hundredths) * 10u;
}

namespace {

// The frame delays of the image (PropertyTagFrameDelay, 32-bit values in
// hundredths of a second), one per frame when present.
std::vector<long> FrameDelays(Gdiplus::Image& image) {
  std::vector<long> delays;
  // The size covers the PropertyItem header and the values behind it. item->value points into the
  // same buffer, which must therefore outlive the reading loop.
  const UINT size = image.GetPropertyItemSize(PropertyTagFrameDelay);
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
  StreamHandle stream = MemoryStream(bytes);
  if (!stream) return false;
  // The image may read from the stream for as long as it lives; being declared later, it is
  // destroyed first.
  Gdiplus::Image image(stream.get());
  if (image.GetLastStatus() != Gdiplus::Ok) return false;
  const int width = static_cast<int>(image.GetWidth());
  const int height = static_cast<int>(image.GetHeight());
  GUID dimension = Gdiplus::FrameDimensionTime;
  UINT count = image.GetFrameCount(&dimension);
  if (count == 0) {
    // A still picture: no time dimension, one frame.
    dimension = Gdiplus::FrameDimensionPage;
    count = 1;
  }
  const std::vector<long> delays = FrameDelays(image);
  for (UINT i = 0; i < count; ++i) {
    if (count > 1 && image.SelectActiveFrame(&dimension, i) != Gdiplus::Ok) continue;
    Frame frame;
    frame.full = ScaledCopy(image, width, height);
    if (!frame.full) continue;
    // i counts the frames in the file, not those kept, so a dropped frame does not shift the
    // delays of later ones. A missing delay counts as 0 and becomes 100 ms.
    frame.delay_ms = FrameDelayMs(i < delays.size() ? delays[i] : 0);
    frames_.push_back(std::move(frame));
  }
  return !frames_.empty();
}

void AnimatedPicture::Resize(int width, int height) {
  // Scaling starts from the full-size frame each time, so repeated resizing does not add up
  // losses.
  for (Frame& frame : frames_) frame.scaled = ScaledCopy(*frame.full, width, height);
}

Gdiplus::Bitmap* AnimatedPicture::current() const {
  return frames_.empty() ? nullptr : frames_[index_].scaled.get();
}

unsigned AnimatedPicture::current_delay_ms() const {
  return frames_.empty() ? 0 : frames_[index_].delay_ms;
}

void AnimatedPicture::Advance() {
  if (!frames_.empty()) index_ = (index_ + 1) % frames_.size();
}

}  // namespace tarnpro::gui
