// Writes speech-recognition model files in the ggml format that whisper.cpp loads, filled with
// small random weights: the tests run the real library path (load, encode, decode) on a model
// of a few megabytes, and the benchmark measures the real shapes of the published models
// without downloading them. The text such a model produces is noise. Header-only so that the
// benchmarks (which do not link the test support library) can use it too. Thread-compatible.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <ggml.h>

namespace orlume::testing {

struct WhisperModelShape {
  int32_t vocab = 51864;  // the English-only vocabulary; 51866 for large-v3
  int32_t audioContext = 1500;
  int32_t audioState = 32;
  int32_t audioHeads = 2;
  int32_t audioLayers = 1;
  int32_t textContext = 448;
  int32_t textState = 32;
  int32_t textHeads = 2;
  int32_t textLayers = 1;
  int32_t mels = 80;
  ggml_type weightType = GGML_TYPE_F16;  // matrices; F16 or a quantised type

  // A model small enough to write in a test (about 4 MB).
  static WhisperModelShape tiny() { return {}; }
  static WhisperModelShape baseEn() { return {51864, 1500, 512, 8, 6, 448, 512, 8, 6, 80, GGML_TYPE_F16}; }
  static WhisperModelShape smallEn() { return {51864, 1500, 768, 12, 12, 448, 768, 12, 12, 80, GGML_TYPE_F16}; }
  static WhisperModelShape largeV3TurboQ5() {
    return {51866, 1500, 1280, 20, 32, 448, 1280, 20, 4, 128, GGML_TYPE_Q5_0};
  }
};

namespace whisper_model_file_detail {

// xorshift: fast, reproducible, good enough for weights nobody reads.
class Noise {
 public:
  explicit Noise(uint64_t seed) : state_(seed | 1) {}
  float next(float scale) {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return scale * (static_cast<float>(state_ >> 40) / static_cast<float>(1 << 24) * 2.0f - 1.0f);
  }

 private:
  uint64_t state_;
};

inline int32_t fileTypeOf(ggml_type type) {
  switch (type) {
    case GGML_TYPE_F32: return 0;
    case GGML_TYPE_F16: return 1;
    case GGML_TYPE_Q4_0: return 2;
    case GGML_TYPE_Q5_0: return 8;
    case GGML_TYPE_Q8_0: return 7;
    default: throw std::invalid_argument("unsupported weight type for a whisper model file");
  }
}

class Writer {
 public:
  Writer(const std::filesystem::path& path, uint64_t seed) : out_(path, std::ios::binary | std::ios::trunc), noise_(seed) {
    if (!out_) throw std::runtime_error("cannot write " + path.string());
  }

  void i32(int32_t value) { out_.write(reinterpret_cast<const char*>(&value), sizeof value); }
  void bytes(const void* data, size_t size) { out_.write(static_cast<const char*>(data), static_cast<std::streamsize>(size)); }

  // One tensor: dims as ggml counts them (ne[0] first). `fill` < 0 means random in ±0.05.
  void tensor(const std::string& name, std::vector<int32_t> ne, ggml_type type, float fill = -1.0f) {
    int64_t count = 1;
    for (int32_t n : ne) count *= n;
    i32(static_cast<int32_t>(ne.size()));
    i32(static_cast<int32_t>(name.size()));
    i32(static_cast<int32_t>(type));
    for (int32_t n : ne) i32(n);
    bytes(name.data(), name.size());
    std::vector<float> values(static_cast<size_t>(count));
    for (float& v : values) v = fill >= 0.0f ? fill : noise_.next(0.05f);
    if (type == GGML_TYPE_F32) {
      bytes(values.data(), values.size() * sizeof(float));
    } else if (type == GGML_TYPE_F16) {
      std::vector<ggml_fp16_t> half(values.size());
      ggml_fp32_to_fp16_row(values.data(), half.data(), count);
      bytes(half.data(), half.size() * sizeof(ggml_fp16_t));
    } else {
      const int64_t perRow = ne[0];
      const int64_t rows = count / perRow;
      std::vector<uint8_t> packed(ggml_row_size(type, perRow) * static_cast<size_t>(rows));
      const size_t written = ggml_quantize_chunk(type, values.data(), packed.data(), 0, rows, perRow, nullptr);
      bytes(packed.data(), written);
    }
    if (!out_) throw std::runtime_error("writing a whisper model file failed");
  }

  void close() {
    out_.close();
    if (!out_) throw std::runtime_error("writing a whisper model file failed");
  }

 private:
  std::ofstream out_;
  Noise noise_;
};

}  // namespace whisper_model_file_detail

// Writes a complete model of `shape` to `path` (replaced). Throws std::runtime_error when the
// file cannot be written.
inline void writeWhisperModel(const std::filesystem::path& path, const WhisperModelShape& shape = WhisperModelShape::tiny(),
                              uint64_t seed = 0x5eed) {
  using whisper_model_file_detail::fileTypeOf;
  whisper_model_file_detail::Writer w(path, seed);
  const ggml_type wt = shape.weightType;
  const ggml_type convType = wt == GGML_TYPE_F32 ? GGML_TYPE_F32 : GGML_TYPE_F16;

  w.i32(GGML_FILE_MAGIC);
  for (int32_t v : {shape.vocab, shape.audioContext, shape.audioState, shape.audioHeads, shape.audioLayers,
                    shape.textContext, shape.textState, shape.textHeads, shape.textLayers, shape.mels}) {
    w.i32(v);
  }
  w.i32(GGML_QNT_VERSION * GGML_QNT_VERSION_FACTOR + fileTypeOf(wt));

  // Mel filter bank: n_mel x n_fft.
  constexpr int32_t fftBins = 201;
  w.i32(shape.mels);
  w.i32(fftBins);
  std::vector<float> filters(static_cast<size_t>(shape.mels) * fftBins);
  for (size_t i = 0; i < filters.size(); ++i) filters[i] = (i % fftBins) == (i / fftBins) * 2 % fftBins ? 1.0f : 0.0f;
  w.bytes(filters.data(), filters.size() * sizeof(float));

  // The text tokens before the special ones; the library names the rest itself.
  constexpr int32_t textTokens = 50256;
  w.i32(textTokens);
  for (int32_t i = 0; i < textTokens; ++i) {
    // The decoder looks up the lone space by its text, where the real vocabulary has it.
    const std::string word = i == 220 ? std::string(" ") : " w" + std::to_string(i);
    w.i32(static_cast<int32_t>(word.size()));
    w.bytes(word.data(), word.size());
  }

  const int32_t a = shape.audioState;
  const int32_t t = shape.textState;
  w.tensor("encoder.positional_embedding", {a, shape.audioContext}, GGML_TYPE_F32);
  w.tensor("encoder.conv1.weight", {3, shape.mels, a}, convType);
  w.tensor("encoder.conv1.bias", {1, a}, GGML_TYPE_F32);
  w.tensor("encoder.conv2.weight", {3, a, a}, convType);
  w.tensor("encoder.conv2.bias", {1, a}, GGML_TYPE_F32);
  w.tensor("encoder.ln_post.weight", {a}, GGML_TYPE_F32, 1.0f);
  w.tensor("encoder.ln_post.bias", {a}, GGML_TYPE_F32, 0.0f);

  auto block = [&](const std::string& prefix, int32_t n, bool cross) {
    w.tensor(prefix + "mlp_ln.weight", {n}, GGML_TYPE_F32, 1.0f);
    w.tensor(prefix + "mlp_ln.bias", {n}, GGML_TYPE_F32, 0.0f);
    w.tensor(prefix + "mlp.0.weight", {n, 4 * n}, wt);
    w.tensor(prefix + "mlp.0.bias", {4 * n}, GGML_TYPE_F32);
    w.tensor(prefix + "mlp.2.weight", {4 * n, n}, wt);
    w.tensor(prefix + "mlp.2.bias", {n}, GGML_TYPE_F32);
    for (const std::string& attention : cross ? std::vector<std::string>{"attn", "cross_attn"} : std::vector<std::string>{"attn"}) {
      w.tensor(prefix + attention + "_ln.weight", {n}, GGML_TYPE_F32, 1.0f);
      w.tensor(prefix + attention + "_ln.bias", {n}, GGML_TYPE_F32, 0.0f);
      w.tensor(prefix + attention + ".query.weight", {n, n}, wt);
      w.tensor(prefix + attention + ".query.bias", {n}, GGML_TYPE_F32);
      w.tensor(prefix + attention + ".key.weight", {n, n}, wt);
      w.tensor(prefix + attention + ".value.weight", {n, n}, wt);
      w.tensor(prefix + attention + ".value.bias", {n}, GGML_TYPE_F32);
      w.tensor(prefix + attention + ".out.weight", {n, n}, wt);
      w.tensor(prefix + attention + ".out.bias", {n}, GGML_TYPE_F32);
    }
  };
  for (int32_t i = 0; i < shape.audioLayers; ++i) block("encoder.blocks." + std::to_string(i) + ".", a, false);

  w.tensor("decoder.positional_embedding", {t, shape.textContext}, GGML_TYPE_F32);
  w.tensor("decoder.token_embedding.weight", {t, shape.vocab}, wt);
  w.tensor("decoder.ln.weight", {t}, GGML_TYPE_F32, 1.0f);
  w.tensor("decoder.ln.bias", {t}, GGML_TYPE_F32, 0.0f);
  for (int32_t i = 0; i < shape.textLayers; ++i) block("decoder.blocks." + std::to_string(i) + ".", t, true);
  w.close();
}

}  // namespace orlume::testing
