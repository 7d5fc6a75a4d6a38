// PNG files to and from screen images, through cairo's PNG codec: the evaluation corpus stores
// its text frames as PNG and the OCR evaluation reads them back. Stateless; any thread.
#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "OrlumeCore/Capture/PixelImage.hpp"

namespace orlume {

class PNGFile {
 public:
  class Error : public std::runtime_error {
   public:
    enum class Code { unreadable, destinationFailed, writeFailed };
    Error(Code code, const std::string& message) : std::runtime_error(message), code_(code) {}
    Code code() const noexcept { return code_; }

   private:
    Code code_;
  };

  // The image of a PNG file as premultiplied BGRA. Throws Error::unreadable (naming the file's
  // last path component) when the file is missing, unreadable or not a PNG.
  static std::shared_ptr<const PixelImage> read(const std::filesystem::path& file);

  // Writes the image as PNG, replacing any file at the location. Throws
  // Error::destinationFailed when the file cannot be created and Error::writeFailed when the
  // encoding or a write fails (the partial file stays), both naming the last path component.
  static void write(const PixelImage& image, const std::filesystem::path& file, bool hasAlpha = true);

  PNGFile() = delete;
};

}  // namespace orlume
