#include "OrlumeCore/Capture/Linux/X11ImageReader.hpp"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

#include "OrlumeCore/Capture/Linux/X11Error.hpp"

namespace orlume {

namespace {

const xcb_visualtype_t* findVisual(const xcb_setup_t* setup, xcb_visualid_t id) {
  for (auto screens = xcb_setup_roots_iterator(setup); screens.rem > 0; xcb_screen_next(&screens)) {
    for (auto depths = xcb_screen_allowed_depths_iterator(screens.data); depths.rem > 0; xcb_depth_next(&depths)) {
      for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem > 0; xcb_visualtype_next(&visuals)) {
        if (visuals.data->visual_id == id) return visuals.data;
      }
    }
  }
  return nullptr;
}

bool isByteMask(uint32_t mask) {
  return mask != 0 && std::popcount(mask) == 8 && (std::countr_zero(mask) % 8) == 0;
}

}  // namespace

X11ImageReader::X11ImageReader(XcbConnection& connection, bool trySharedMemory) : connection_(connection) {
  const xcb_setup_t* setup = xcb_get_setup(connection.raw());
  uint8_t bitsPerPixel = 0;
  for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem > 0; xcb_format_next(&formats)) {
    if (formats.data->depth == connection.rootDepth()) bitsPerPixel = formats.data->bits_per_pixel;
  }
  const xcb_visualtype_t* visual = findVisual(setup, connection.rootVisual());
  if (bitsPerPixel != 32 || visual == nullptr || !isByteMask(visual->red_mask) || !isByteMask(visual->green_mask) ||
      !isByteMask(visual->blue_mask)) {
    throw X11Error(X11Error::Code::unsupportedFormat,
                   "the X screen's pixel layout (depth " + std::to_string(connection.rootDepth()) + ", " +
                       std::to_string(bitsPerPixel) + " bits per pixel) cannot be read as 32-bit colour");
  }
  layout_.swapBytes = (setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST) != (std::endian::native == std::endian::big);
  layout_.redShift = static_cast<uint32_t>(std::countr_zero(visual->red_mask));
  layout_.greenShift = static_cast<uint32_t>(std::countr_zero(visual->green_mask));
  layout_.blueShift = static_cast<uint32_t>(std::countr_zero(visual->blue_mask));
  sharedMemoryUsable_ = trySharedMemory && connection.extensions().sharedMemory;
}

X11ImageReader::~X11ImageReader() { releaseSegment(); }

void X11ImageReader::releaseSegment() noexcept {
  if (segment_ != 0) {
    if (!connection_.hasFailed()) {
      xcb_shm_detach(connection_.raw(), segment_);
      xcb_flush(connection_.raw());
    }
    segment_ = 0;
  }
  if (segmentAddress_ != nullptr) ::shmdt(segmentAddress_);
  segmentAddress_ = nullptr;
  segmentSizeBytes_ = 0;
}

bool X11ImageReader::ensureSegment(size_t sizeBytes) {
  if (segment_ != 0 && segmentSizeBytes_ >= sizeBytes) return true;
  releaseSegment();
  // Only this user may read the screen's pixels.
  const int id = ::shmget(IPC_PRIVATE, sizeBytes, IPC_CREAT | 0600);
  if (id < 0) {
    throw X11Error(X11Error::Code::sharedMemory, std::string("cannot create a shared pixel segment: ") + std::strerror(errno));
  }
  void* address = ::shmat(id, nullptr, 0);
  if (address == reinterpret_cast<void*>(-1)) {
    const int error = errno;
    ::shmctl(id, IPC_RMID, nullptr);
    throw X11Error(X11Error::Code::sharedMemory, std::string("cannot attach a shared pixel segment: ") + std::strerror(error));
  }
  xcb_connection_t* c = connection_.raw();
  const uint32_t segment = xcb_generate_id(c);
  xcb_generic_error_t* error = xcb_request_check(c, xcb_shm_attach_checked(c, segment, static_cast<uint32_t>(id), 0));
  // Both sides are attached now (or the server refused): no one else can ever attach it, and
  // the kernel frees it with the last detach, however the process ends.
  ::shmctl(id, IPC_RMID, nullptr);
  if (error != nullptr || connection_.hasFailed()) {
    std::free(error);
    ::shmdt(address);
    if (connection_.hasFailed()) connection_.check(nullptr, "attaching the shared pixel segment");
    return false;  // a remote server, or one that may not see our memory
  }
  segment_ = segment;
  segmentAddress_ = address;
  segmentSizeBytes_ = sizeBytes;
  return true;
}

BgraImage X11ImageReader::read(int32_t x, int32_t y, uint32_t width, uint32_t height) {
  const int64_t left = std::max<int64_t>(x, 0);
  const int64_t top = std::max<int64_t>(y, 0);
  const int64_t right = std::min<int64_t>(static_cast<int64_t>(x) + width, connection_.rootWidth());
  const int64_t bottom = std::min<int64_t>(static_cast<int64_t>(y) + height, connection_.rootHeight());
  if (right <= left || bottom <= top) {
    throw X11Error(X11Error::Code::requestFailed, "the rectangle " + std::to_string(width) + "x" + std::to_string(height) +
                                                      "+" + std::to_string(x) + "+" + std::to_string(y) +
                                                      " lies outside the X screen");
  }
  const auto w = static_cast<uint16_t>(right - left);
  const auto h = static_cast<uint16_t>(bottom - top);
  const auto ix = static_cast<int16_t>(left);
  const auto iy = static_cast<int16_t>(top);
  const size_t sizeBytes = static_cast<size_t>(w) * h * 4;
  xcb_connection_t* c = connection_.raw();

  if (sharedMemoryUsable_ && !ensureSegment(sizeBytes)) sharedMemoryUsable_ = false;
  if (sharedMemoryUsable_) {
    xcb_generic_error_t* error = nullptr;
    XcbReply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
        c, xcb_shm_get_image(c, connection_.root(), ix, iy, w, h, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment_, 0), &error));
    connection_.check(error, "reading the screen through shared memory");
    if (!reply) connection_.check(nullptr, "reading the screen through shared memory");
    if (!reply || reply->size < sizeBytes) {
      throw X11Error(X11Error::Code::requestFailed, "the shared-memory screen read returned too few bytes");
    }
    return convert(static_cast<const uint8_t*>(segmentAddress_), sizeBytes, w, h);
  }

  xcb_generic_error_t* error = nullptr;
  XcbReply<xcb_get_image_reply_t> reply(xcb_get_image_reply(
      c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, connection_.root(), ix, iy, w, h, ~0u), &error));
  connection_.check(error, "reading the screen");
  if (!reply) connection_.check(nullptr, "reading the screen");
  const int length = reply ? xcb_get_image_data_length(reply.get()) : 0;
  if (length < 0 || static_cast<size_t>(length) < sizeBytes) {
    throw X11Error(X11Error::Code::requestFailed, "the screen read returned too few bytes");
  }
  return convert(xcb_get_image_data(reply.get()), static_cast<size_t>(length), w, h);
}

BgraImage X11ImageReader::convert(const uint8_t* data, size_t dataBytes, uint32_t width, uint32_t height) const {
  BgraImage image;
  image.width = width;
  image.height = height;
  image.bytesPerRow = static_cast<size_t>(width) * 4;
  const size_t sourceStride = dataBytes / height;  // Z-pixmap rows are padded to 32 bits: 4 × width here
  const bool straight = !layout_.swapBytes && layout_.redShift == 16 && layout_.greenShift == 8 && layout_.blueShift == 0 &&
                        std::endian::native == std::endian::little;
  if (straight && sourceStride == image.bytesPerRow) {
    // The common case, read every probe: one copy of the whole image (not zeroed first), then
    // the padding made opaque two pixels at a time, each pixel's fourth byte being its top one.
    image.bytes.assign(data, data + image.bytesPerRow * height);
    uint8_t* pixels = image.bytes.data();
    const size_t size = image.bytes.size();
    size_t at = 0;
    for (; at + 8 <= size; at += 8) {
      uint64_t pair;
      std::memcpy(&pair, pixels + at, sizeof pair);
      pair |= 0xFF000000FF000000ull;
      std::memcpy(pixels + at, &pair, sizeof pair);
    }
    if (at < size) pixels[at + 3] = 0xFF;  // an odd pixel count leaves one
    return image;
  }
  image.bytes.resize(image.bytesPerRow * height);
  for (uint32_t row = 0; row < height; ++row) {
    const uint8_t* source = data + row * sourceStride;
    uint8_t* target = image.bytes.data() + row * image.bytesPerRow;
    if (straight) {
      // Already blue, green, red, padding in memory: copy and make the padding opaque.
      std::memcpy(target, source, image.bytesPerRow);
      for (uint32_t i = 0; i < width; ++i) target[i * 4 + 3] = 0xFF;
      continue;
    }
    for (uint32_t i = 0; i < width; ++i) {
      uint32_t pixel;
      std::memcpy(&pixel, source + i * 4, 4);
      if (layout_.swapBytes) pixel = __builtin_bswap32(pixel);
      target[i * 4 + 0] = static_cast<uint8_t>(pixel >> layout_.blueShift);
      target[i * 4 + 1] = static_cast<uint8_t>(pixel >> layout_.greenShift);
      target[i * 4 + 2] = static_cast<uint8_t>(pixel >> layout_.redShift);
      target[i * 4 + 3] = 0xFF;
    }
  }
  return image;
}

}  // namespace orlume
