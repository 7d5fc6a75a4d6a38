#include "OrlumeCore/Speech/MfccVoiceprintDiarizationEngine.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>
#include <numeric>

#include "OrlumeCore/Audio/Linux/AudioFileReader.hpp"
#include "OrlumeCore/Speech/SpeakerVector.hpp"

namespace orlume {

namespace {

// 25 ms frames every 10 ms, the usual short-time analysis of speech.
constexpr int kFrame = 400;
constexpr int kHop = 160;
constexpr int kFft = 512;
constexpr int kMelBands = 40;
constexpr float kMelLowHz = 60.0f;
constexpr float kMelHighHz = 7800.0f;
constexpr int kCepstra = 19;  // c1..c19; c0 is loudness, which says nothing about the voice
constexpr float kPreEmphasis = 0.97f;

// Pitch: 32 ms windows, F0 between 62.5 and 400 Hz, every third frame.
constexpr int kPitchWindow = 512;
constexpr int kPitchFft = 1024;
constexpr int kMinLag = kFrame / 10;  // 40 samples: 400 Hz
constexpr int kMaxLag = 256;          // 62.5 Hz
constexpr int kPitchEvery = 3;
constexpr float kVoicedCorrelation = 0.5f;

// Voice regions: frames within 30 dB of the file's loudest and above -55 dBFS; gaps shorter
// than 200 ms are bridged (pauses between words), and regions shorter than 150 ms are dropped.
constexpr float kGateBelowPeakDb = 30.0f;
constexpr float kGateFloorDb = -55.0f;
constexpr int kBridgeFrames = 20;
constexpr int kMinRegionFrames = 15;
// A region is cut into chunks of at most 2 s, each clustered on its own, so that a change of
// voice without a pause still shows.
constexpr int kMaxChunkFrames = 200;
// A voice heard for less than this in total is taken for a stray chunk of a louder one.
constexpr int kMinClusterFrames = 100;
// The least voice a voiceprint is taken from.
constexpr int kMinVoicedFrames = 10;

// Where the voiceprints of speech lie: the mean and spread of each raw feature (cepstral
// means, then cepstral spreads) over many synthetic voices and sentences. Subtracting the
// centre and dividing by the spread makes a voiceprint's direction say how a voice differs from
// speech in general, rather than how speech differs from silence, so that cosine similarity
// separates voices instead of calling all speech alike.
constexpr int kFeatures = 2 * kCepstra;
constexpr std::array<float, kFeatures> kFeatureCentre{
    5.289f, -8.016f, 18.903f, -6.103f, -13.068f, -4.970f, -15.653f, 0.423f, -3.463f, 0.083f,
    0.009f, -3.604f, 0.281f, -0.762f, -3.730f, -0.504f, -0.336f, -2.644f, -1.329f, 42.962f,
    19.857f, 24.157f, 16.993f, 15.726f, 15.784f, 14.343f, 12.973f, 10.262f, 9.663f, 9.344f,
    9.377f, 8.524f, 7.483f, 6.847f, 6.395f, 5.586f, 5.406f, 4.916f,
};
constexpr std::array<float, kFeatures> kFeatureSpread{
    16.734f, 13.329f, 8.716f, 11.247f, 7.816f, 7.163f, 4.702f, 5.394f, 4.354f, 3.815f,
    5.207f, 3.553f, 4.169f, 3.281f, 3.166f, 4.123f, 3.413f, 2.854f, 2.492f, 7.906f,
    2.788f, 4.149f, 3.555f, 3.143f, 4.719f, 3.211f, 3.377f, 2.734f, 3.268f, 2.867f,
    2.337f, 2.688f, 2.144f, 2.407f, 2.276f, 1.864f, 1.845f, 1.876f,
};
// The spreads of the cepstra follow what is said more than who says it: they count half.
constexpr float kSpreadWeight = 0.5f;
// The voice's median pitch in octaves from 115 Hz, over its spread of 0.43 octave, counted as
// two features: pitch is what tells voices apart most reliably from one recording to the next.
constexpr float kPitchCentreLog2 = 6.8408f;
constexpr float kPitchSpreadOctaves = 0.432f;
constexpr float kPitchWeight = 2.0f;

class Fft {
 public:
  explicit Fft(int size) : size_(size), reversed_(size), twiddles_(size / 2) {
    int bits = 0;
    while ((1 << bits) < size) ++bits;
    for (int i = 0; i < size; ++i) {
      int r = 0;
      for (int b = 0; b < bits; ++b) r |= ((i >> b) & 1) << (bits - 1 - b);
      reversed_[i] = r;
    }
    for (int k = 0; k < size / 2; ++k) {
      twiddles_[k] = std::polar(1.0f, static_cast<float>(-2.0 * std::numbers::pi * k / size));
    }
  }

  void forward(std::vector<std::complex<float>>& data) const {
    for (int i = 0; i < size_; ++i) {
      if (i < reversed_[i]) std::swap(data[i], data[reversed_[i]]);
    }
    for (int length = 2; length <= size_; length <<= 1) {
      const int half = length / 2;
      const int step = size_ / length;
      for (int start = 0; start < size_; start += length) {
        for (int k = 0; k < half; ++k) {
          const std::complex<float> t = twiddles_[k * step] * data[start + k + half];
          data[start + k + half] = data[start + k] - t;
          data[start + k] += t;
        }
      }
    }
  }

 private:
  int size_;
  std::vector<int> reversed_;
  std::vector<std::complex<float>> twiddles_;
};

float hzToMel(float hz) { return 2595.0f * std::log10(1.0f + hz / 700.0f); }
float melToHz(float mel) { return 700.0f * (std::pow(10.0f, mel / 2595.0f) - 1.0f); }

struct FrameFeatures {
  float db = -160.0f;
  std::array<float, kCepstra> cepstra{};
  float pitchHz = 0.0f;  // 0: unvoiced or not measured
};

class Analyzer {
 public:
  Analyzer() : fft_(kFft), pitchFft_(kPitchFft), window_(kFrame), melWeights_(kMelBands), dct_(kCepstra) {
    for (int i = 0; i < kFrame; ++i) {
      window_[i] = 0.54f - 0.46f * std::cos(2.0f * std::numbers::pi_v<float> * i / (kFrame - 1));
    }
    const float lowMel = hzToMel(kMelLowHz);
    const float highMel = hzToMel(kMelHighHz);
    std::vector<float> edges(kMelBands + 2);
    for (int i = 0; i < kMelBands + 2; ++i) {
      edges[i] = melToHz(lowMel + (highMel - lowMel) * i / (kMelBands + 1)) * kFft / MfccVoiceprintDiarizationEngine::sampleRate;
    }
    for (int m = 0; m < kMelBands; ++m) {
      melWeights_[m].assign(kFft / 2 + 1, 0.0f);
      for (int bin = 0; bin <= kFft / 2; ++bin) {
        const float b = static_cast<float>(bin);
        if (b > edges[m] && b < edges[m + 1]) melWeights_[m][bin] = (b - edges[m]) / (edges[m + 1] - edges[m]);
        if (b >= edges[m + 1] && b < edges[m + 2]) melWeights_[m][bin] = (edges[m + 2] - b) / (edges[m + 2] - edges[m + 1]);
      }
    }
    for (int c = 0; c < kCepstra; ++c) {
      dct_[c].resize(kMelBands);
      for (int m = 0; m < kMelBands; ++m) {
        dct_[c][m] = std::cos(std::numbers::pi_v<float> * (c + 1) * (m + 0.5f) / kMelBands);
      }
    }
  }

  std::vector<FrameFeatures> analyse(std::span<const float> samples) const {
    const int64_t count = static_cast<int64_t>(samples.size());
    if (count < kFrame) return {};
    const int64_t frames = 1 + (count - kFrame) / kHop;
    std::vector<FrameFeatures> out(frames);
    std::vector<std::complex<float>> buffer(kFft);
    std::vector<std::complex<float>> pitchBuffer(kPitchFft);
    std::array<float, kMelBands> mel{};
    for (int64_t f = 0; f < frames; ++f) {
      const float* x = samples.data() + f * kHop;
      double energy = 0;
      for (int i = 0; i < kFrame; ++i) energy += double(x[i]) * x[i];
      out[f].db = static_cast<float>(10.0 * std::log10(energy / kFrame + 1e-16));
    }
    const float peak = std::max_element(out.begin(), out.end(), [](auto& a, auto& b) { return a.db < b.db; })->db;
    const float gate = std::max(kGateFloorDb, peak - kGateBelowPeakDb);
    for (int64_t f = 0; f < frames; ++f) {
      if (out[f].db < gate) continue;  // never part of a voiceprint: spare the work
      const float* x = samples.data() + f * kHop;
      for (int i = 0; i < kFrame; ++i) {
        const float previous = (f * kHop + i > 0) ? x[i - 1] : 0.0f;
        buffer[i] = {(x[i] - kPreEmphasis * previous) * window_[i], 0.0f};
      }
      std::fill(buffer.begin() + kFrame, buffer.end(), std::complex<float>{});
      fft_.forward(buffer);
      for (int m = 0; m < kMelBands; ++m) {
        float sum = 0;
        for (int bin = 0; bin <= kFft / 2; ++bin) {
          const float w = melWeights_[m][bin];
          if (w != 0.0f) sum += w * std::norm(buffer[bin]);
        }
        mel[m] = std::log(sum + 1e-10f);
      }
      for (int c = 0; c < kCepstra; ++c) {
        float sum = 0;
        for (int m = 0; m < kMelBands; ++m) sum += dct_[c][m] * mel[m];
        out[f].cepstra[c] = sum;
      }
      if (f % kPitchEvery == 0 && f * kHop + kPitchWindow <= count) out[f].pitchHz = pitch(x, pitchBuffer);
    }
    return out;
  }

  float gateOf(const std::vector<FrameFeatures>& frames) const {
    float peak = -160.0f;
    for (const auto& f : frames) peak = std::max(peak, f.db);
    return std::max(kGateFloorDb, peak - kGateBelowPeakDb);
  }

 private:
  // The fundamental from the autocorrelation (through the spectrum): the shortest lag whose
  // normalised correlation comes within 10 % of the best, which keeps clear of the octave below.
  float pitch(const float* x, std::vector<std::complex<float>>& buffer) const {
    float mean = 0;
    for (int i = 0; i < kPitchWindow; ++i) mean += x[i];
    mean /= kPitchWindow;
    for (int i = 0; i < kPitchWindow; ++i) buffer[i] = {x[i] - mean, 0.0f};
    std::fill(buffer.begin() + kPitchWindow, buffer.end(), std::complex<float>{});
    pitchFft_.forward(buffer);
    for (auto& v : buffer) v = {std::norm(v), 0.0f};
    // The inverse transform of a real, even spectrum is the forward one, scaled.
    pitchFft_.forward(buffer);
    const float zero = buffer[0].real();
    if (zero <= 0.0f) return 0.0f;
    std::array<float, kMaxLag + 1> r{};
    float best = 0.0f;
    for (int lag = kMinLag; lag <= kMaxLag; ++lag) {
      r[lag] = buffer[lag].real() / zero * kPitchWindow / (kPitchWindow - lag);
      best = std::max(best, r[lag]);
    }
    if (best < kVoicedCorrelation) return 0.0f;
    for (int lag = kMinLag + 1; lag < kMaxLag; ++lag) {
      if (r[lag] >= 0.9f * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]) {
        return static_cast<float>(MfccVoiceprintDiarizationEngine::sampleRate) / lag;
      }
    }
    return 0.0f;
  }

  Fft fft_;
  Fft pitchFft_;
  std::vector<float> window_;
  std::vector<std::vector<float>> melWeights_;
  std::vector<std::vector<float>> dct_;
};

const Analyzer& analyzer() {
  static const Analyzer instance;
  return instance;
}

// The voiceprint of the frames [begin, end) that pass the gate; empty with too little voice.
std::vector<float> voiceprintOf(const std::vector<FrameFeatures>& frames, int64_t begin, int64_t end, float gate) {
  std::array<double, kCepstra> sum{};
  std::array<double, kCepstra> squares{};
  std::vector<float> pitches;
  int64_t voiced = 0;
  for (int64_t f = begin; f < end; ++f) {
    if (frames[f].db < gate) continue;
    ++voiced;
    for (int c = 0; c < kCepstra; ++c) {
      sum[c] += frames[f].cepstra[c];
      squares[c] += double(frames[f].cepstra[c]) * frames[f].cepstra[c];
    }
    if (frames[f].pitchHz > 0.0f) pitches.push_back(std::log2(frames[f].pitchHz));
  }
  if (voiced < kMinVoicedFrames) return {};
  std::vector<float> print;
  print.reserve(2 * kCepstra + 1);
  for (int c = 0; c < kCepstra; ++c) {
    const double mean = sum[c] / voiced;
    print.push_back(static_cast<float>((mean - kFeatureCentre[c]) / kFeatureSpread[c]));
  }
  for (int c = 0; c < kCepstra; ++c) {
    const double mean = sum[c] / voiced;
    const double spread = std::sqrt(std::max(0.0, squares[c] / voiced - mean * mean));
    print.push_back(static_cast<float>(kSpreadWeight * (spread - kFeatureCentre[kCepstra + c]) /
                                       kFeatureSpread[kCepstra + c]));
  }
  // A stretch without pitch (whispered, or too short) sits at the centre: it says nothing.
  float pitchTerm = 0.0f;
  if (!pitches.empty()) {
    std::nth_element(pitches.begin(), pitches.begin() + pitches.size() / 2, pitches.end());
    pitchTerm = kPitchWeight * (pitches[pitches.size() / 2] - kPitchCentreLog2) / kPitchSpreadOctaves;
  }
  print.push_back(pitchTerm);
  return SpeakerVector::normalize(std::move(print));
}

struct Region {
  int64_t begin = 0;  // frames
  int64_t end = 0;
};

std::vector<Region> voiceRegions(const std::vector<FrameFeatures>& frames, float gate) {
  std::vector<Region> regions;
  const int64_t n = static_cast<int64_t>(frames.size());
  int64_t f = 0;
  while (f < n) {
    if (frames[f].db < gate) {
      ++f;
      continue;
    }
    Region region{f, f + 1};
    int64_t quiet = 0;
    for (int64_t g = f + 1; g < n; ++g) {
      if (frames[g].db >= gate) {
        region.end = g + 1;
        quiet = 0;
      } else if (++quiet > kBridgeFrames) {
        break;
      }
    }
    if (region.end - region.begin >= kMinRegionFrames) regions.push_back(region);
    f = region.end + 1;
  }
  return regions;
}

struct Chunk {
  size_t region = 0;
  int64_t begin = 0;
  int64_t end = 0;
  std::vector<float> print;
  int cluster = -1;
};

// Agglomerative clustering on the sums of unit voiceprints: the most similar pair of clusters
// merges while their similarity reaches `threshold`. Each cluster keeps its most similar
// partner, so that a merge costs one row of similarities rather than a search of all pairs:
// an hour of speech (a few thousand chunks) stays within seconds.
std::vector<int> clusterPrints(const std::vector<std::vector<float>>& prints, float threshold) {
  const size_t n = prints.size();
  std::vector<int> owner(n);
  std::iota(owner.begin(), owner.end(), 0);
  std::vector<std::vector<float>> sums = prints;
  std::vector<bool> alive(n, true);
  std::vector<std::vector<float>> similarity(n, std::vector<float>(n, -2.0f));
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = i + 1; j < n; ++j) similarity[i][j] = similarity[j][i] = SpeakerVector::cosine(sums[i], sums[j]);
  }
  std::vector<size_t> partner(n, 0);
  const auto findPartner = [&](size_t i) {
    float best = -3.0f;
    for (size_t j = 0; j < n; ++j) {
      if (j != i && alive[j] && similarity[i][j] > best) {
        best = similarity[i][j];
        partner[i] = j;
      }
    }
    if (best < -2.5f) partner[i] = i;  // alone
  };
  for (size_t i = 0; i < n; ++i) findPartner(i);
  while (true) {
    float best = -2.0f;
    size_t bi = 0;
    size_t bj = 0;
    for (size_t i = 0; i < n; ++i) {
      if (alive[i] && partner[i] != i && similarity[i][partner[i]] > best) {
        best = similarity[i][partner[i]];
        bi = i;
        bj = partner[i];
      }
    }
    if (best < threshold) break;
    if (bj < bi) std::swap(bi, bj);
    for (size_t k = 0; k < sums[bi].size(); ++k) sums[bi][k] += sums[bj][k];
    alive[bj] = false;
    for (int& o : owner) {
      if (o == static_cast<int>(bj)) o = static_cast<int>(bi);
    }
    for (size_t k = 0; k < n; ++k) {
      if (alive[k] && k != bi) similarity[bi][k] = similarity[k][bi] = SpeakerVector::cosine(sums[bi], sums[k]);
    }
    findPartner(bi);
    for (size_t k = 0; k < n; ++k) {
      if (!alive[k] || k == bi) continue;
      if (partner[k] == bi || partner[k] == bj) {
        findPartner(k);
      } else if (partner[k] == k || similarity[k][bi] > similarity[k][partner[k]]) {
        partner[k] = bi;
      }
    }
  }
  return owner;
}

int64_t framesToMs(int64_t frame) { return frame * kHop * 1000 / MfccVoiceprintDiarizationEngine::sampleRate; }

}  // namespace

std::vector<float> MfccVoiceprintDiarizationEngine::voiceprint(std::span<const float> samples) {
  const std::vector<FrameFeatures> frames = analyzer().analyse(samples);
  if (frames.empty()) return {};
  return voiceprintOf(frames, 0, static_cast<int64_t>(frames.size()), analyzer().gateOf(frames));
}

std::vector<SpeakerTurn> MfccVoiceprintDiarizationEngine::diarize(const std::filesystem::path& fileURL) {
  const std::vector<float> samples = AudioFileReader::readMono(fileURL, sampleRate);
  return diarizeSamples(samples);
}

std::vector<SpeakerTurn> MfccVoiceprintDiarizationEngine::diarizeSamples(std::span<const float> samples) const {
  const std::vector<FrameFeatures> frames = analyzer().analyse(samples);
  if (frames.empty()) return {};
  const float gate = analyzer().gateOf(frames);
  const std::vector<Region> regions = voiceRegions(frames, gate);

  std::vector<Chunk> chunks;
  for (size_t r = 0; r < regions.size(); ++r) {
    const int64_t length = regions[r].end - regions[r].begin;
    const int64_t pieces = (length + kMaxChunkFrames - 1) / kMaxChunkFrames;
    for (int64_t p = 0; p < pieces; ++p) {
      Chunk chunk;
      chunk.region = r;
      chunk.begin = regions[r].begin + length * p / pieces;
      chunk.end = regions[r].begin + length * (p + 1) / pieces;
      chunk.print = voiceprintOf(frames, chunk.begin, chunk.end, gate);
      chunks.push_back(std::move(chunk));
    }
  }
  std::vector<size_t> printed;
  std::vector<std::vector<float>> prints;
  for (size_t i = 0; i < chunks.size(); ++i) {
    if (!chunks[i].print.empty()) {
      printed.push_back(i);
      prints.push_back(chunks[i].print);
    }
  }
  if (prints.empty()) return {};
  const std::vector<int> owner = clusterPrints(prints, clusterThreshold);

  // Stray small clusters join the most similar voice that was heard long enough.
  std::vector<int64_t> heard(prints.size(), 0);
  std::vector<std::vector<float>> centroids(prints.size());
  for (size_t k = 0; k < printed.size(); ++k) {
    heard[owner[k]] += chunks[printed[k]].end - chunks[printed[k]].begin;
    auto& c = centroids[owner[k]];
    if (c.empty()) c.assign(prints[k].size(), 0.0f);
    for (size_t d = 0; d < c.size(); ++d) c[d] += prints[k][d];
  }
  std::vector<int> major;
  for (size_t c = 0; c < prints.size(); ++c) {
    if (heard[c] >= kMinClusterFrames) major.push_back(static_cast<int>(c));
  }
  for (size_t k = 0; k < printed.size(); ++k) {
    int cluster = owner[k];
    if (!major.empty() && heard[cluster] < kMinClusterFrames) {
      float best = -2.0f;
      for (const int m : major) {
        const float s = SpeakerVector::cosine(prints[k], centroids[m]);
        if (s > best) {
          best = s;
          cluster = m;
        }
      }
    }
    chunks[printed[k]].cluster = cluster;
  }
  // A chunk too quiet for a voiceprint takes the voice of its neighbour in the region.
  for (size_t i = 0; i < chunks.size(); ++i) {
    if (chunks[i].cluster >= 0) continue;
    for (size_t j = i; j-- > 0 && chunks[j].region == chunks[i].region;) {
      if (chunks[j].cluster >= 0) {
        chunks[i].cluster = chunks[j].cluster;
        break;
      }
    }
    for (size_t j = i + 1; chunks[i].cluster < 0 && j < chunks.size() && chunks[j].region == chunks[i].region; ++j) {
      if (chunks[j].cluster >= 0) chunks[i].cluster = chunks[j].cluster;
    }
  }

  std::vector<int> labelOf(prints.size(), 0);
  int nextLabel = 0;
  std::vector<SpeakerTurn> turns;
  for (size_t i = 0; i < chunks.size();) {
    const int cluster = chunks[i].cluster;
    size_t j = i + 1;
    while (j < chunks.size() && chunks[j].region == chunks[i].region && chunks[j].cluster == cluster) ++j;
    if (cluster >= 0) {
      if (labelOf[cluster] == 0) labelOf[cluster] = ++nextLabel;
      std::vector<float> print = voiceprintOf(frames, chunks[i].begin, chunks[j - 1].end, gate);
      const float similarity = std::clamp(SpeakerVector::cosine(print, centroids[cluster]), 0.0f, 1.0f);
      turns.emplace_back("S" + std::to_string(labelOf[cluster]), framesToMs(chunks[i].begin),
                         framesToMs(chunks[j - 1].end - 1) + kFrame * 1000 / sampleRate, similarity,
                         std::move(print));
    }
    i = j;
  }
  return turns;
}

}  // namespace orlume
