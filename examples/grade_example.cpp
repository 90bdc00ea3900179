// Example host: grades a few frames of one clip with the effect agent.
//
// It links libKelDspAgent.so and the host-side platform layer as a host does
// (find_package(KelDspAgent): KelDsp::Agent, KelDsp::Platform), creates the
// agent through CreateKelDspAgent, registers a clip, hands it a white-balance
// keyframe ramp and a 3D LUT (a built-in look, or a .cube file), renders frames
// of an image (a generated test chart, or a PNG or JPEG file) through its own
// image-retouch engine (ExampleImageRetouch.h), takes the first graded frame
// back through its frame queue (the platform layer's semaphores and critical
// section), and writes the source and each graded frame as PNG files. It then exports the clip's grade at the last
// frame's time as a .cube LUT (33 points, slot 29) beside the images, reads
// that file back onto the chart through the agent's own LUT slots on a clip
// of its own, and reports how closely it reproduces the graded frame.
//
//   kel_grade_example [--lut FILE.cube] [--image FILE.png|.jpg] [--out DIR] [--frames N]
#include <algorithm>
#include <cstddef>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kel/IQoKelDspAgent.h"
#include "kel/KelEffectData.h"
#include "kel/KelFrameQueue.h"
#include "kel/KelFunctionIds.h"
#include "kel/platform/KelPlatform.h"

#include "ExampleImageRetouch.h"

// After the platform headers: the JPEG library defines TRUE and FALSE when they are not defined.
#include <jpeglib.h>
#include <png.h>

namespace {

constexpr uint32_t kClipId = 1;
constexpr double kFps = 25.0;
constexpr int64_t kSecond = 10'000'000;

// ---- images --------------------------------------------------------------------------------

struct Image {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> bgra;  // rows of width x 4 bytes
};

// Colour bars, a grey ramp and a hue sweep that darkens toward the bottom.
Image MakeTestChart(uint32_t width, uint32_t height) {
  Image img{width, height, std::vector<uint8_t>(size_t{width} * height * 4)};
  static const uint8_t bars[8][3] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                                     {191, 0, 191},   {191, 0, 0},   {0, 0, 191},   {16, 16, 16}};  // R, G, B
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      double r, g, b;
      if (y < height / 3) {
        const uint8_t* bar = bars[std::min<uint32_t>(7, x * 8 / width)];
        r = bar[0], g = bar[1], b = bar[2];
      } else if (y < height / 2) {
        r = g = b = 255.0 * x / (width - 1);
      } else {
        const double hue = 6.0 * x / width;
        const double v = 1.0 - 0.8 * (y - height / 2.0) / (height / 2.0);
        const double f = hue - std::floor(hue);
        const double rgb[6][3] = {{1, f, 0}, {1 - f, 1, 0}, {0, 1, f}, {0, 1 - f, 1}, {f, 0, 1}, {1, 0, 1 - f}};
        const double* c = rgb[static_cast<int>(hue) % 6];
        r = 255.0 * v * (0.2 + 0.8 * c[0]), g = 255.0 * v * (0.2 + 0.8 * c[1]), b = 255.0 * v * (0.2 + 0.8 * c[2]);
      }
      uint8_t* p = &img.bgra[(size_t{y} * width + x) * 4];
      p[0] = static_cast<uint8_t>(b), p[1] = static_cast<uint8_t>(g), p[2] = static_cast<uint8_t>(r), p[3] = 255;
    }
  }
  return img;
}

bool LoadPng(const std::string& path, Image& img) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
  png.format = PNG_FORMAT_BGRA;
  img.width = png.width;
  img.height = png.height;
  img.bgra.assign(PNG_IMAGE_SIZE(png), 0);
  if (!png_image_finish_read(&png, nullptr, img.bgra.data(), 0, nullptr)) {
    png_image_free(&png);
    return false;
  }
  return true;
}

bool LoadJpeg(const std::string& path, Image& img) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr jerr{};
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, file);
  const bool ok = jpeg_read_header(&cinfo, TRUE) == JPEG_HEADER_OK;
  if (ok) {
    cinfo.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&cinfo);
    img.width = cinfo.output_width;
    img.height = cinfo.output_height;
    img.bgra.assign(size_t{img.width} * img.height * 4, 0);
    while (cinfo.output_scanline < cinfo.output_height) {
      JSAMPROW row = &img.bgra[size_t{cinfo.output_scanline} * img.width * 4];
      jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    for (size_t i = 3; i < img.bgra.size(); i += 4) img.bgra[i] = 255;
  }
  jpeg_destroy_decompress(&cinfo);
  std::fclose(file);
  return ok;
}

bool LoadImage(const std::string& path, Image& img) {
  std::string ext = std::filesystem::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext == ".png") return LoadPng(path, img);
  if (ext == ".jpg" || ext == ".jpeg") return LoadJpeg(path, img);
  std::fprintf(stderr, "unsupported image type: %s (PNG or JPEG)\n", path.c_str());
  return false;
}

bool SavePng(const std::filesystem::path& path, const uint8_t* bgra, uint32_t width, uint32_t height,
             uint32_t stride) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = width;
  png.height = height;
  png.format = PNG_FORMAT_BGRA;
  return png_image_write_to_file(&png, path.c_str(), 0, bgra, static_cast<png_int_32>(stride), nullptr) != 0;
}

// ---- LUTs ------------------------------------------------------------------------------------

// A LUT in the agent's layout: 3D entry (i0, i1, i2) at (i2 x N + i1) x N + i0,
// i0 driven by pixel byte 0 (blue); three floats per entry for bytes 0, 1, 2.
struct Lut {
  uint32_t kind = LUT_KIND_3D;
  uint32_t size = 0;
  float domainMin[3] = {0, 0, 0};  // per pixel byte: B, G, R
  float domainMax[3] = {1, 1, 1};
  std::vector<float> values;
  std::string title;

  LutDesc Desc() const {
    LutDesc d{};
    d.nKind = kind;
    d.nSize = size;
    d.nCount = static_cast<int32_t>(values.size());
    std::copy(domainMin, domainMin + 3, d.fDomainMin);
    std::copy(domainMax, domainMax + 3, d.fDomainMax);
    d.pValues = values.data();
    return d;
  }
};

double Smoothstep(double c) { return c * c * (3.0 - 2.0 * c); }

// "Warm contrast": a soft S-curve, teal shadows, orange highlights, a little saturation.
Lut BuiltInLook(uint32_t n = 17) {
  Lut lut;
  lut.size = n;
  lut.title = "built-in warm contrast";
  lut.values.resize(size_t{3} * n * n * n);
  for (uint32_t ir = 0; ir < n; ++ir)
    for (uint32_t ig = 0; ig < n; ++ig)
      for (uint32_t ib = 0; ib < n; ++ib) {
        double c[3] = {double(ir) / (n - 1), double(ig) / (n - 1), double(ib) / (n - 1)};  // R, G, B
        for (double& v : c) v = 0.5 * v + 0.5 * Smoothstep(v);
        const double luma = 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
        const double shadow = (1.0 - luma) * (1.0 - luma);
        const double light = luma * luma;
        const double tone[3] = {-0.05 * shadow + 0.06 * light, 0.01 * shadow + 0.02 * light,
                                0.05 * shadow - 0.06 * light};
        float* entry = &lut.values[((size_t{ir} * n + ig) * n + ib) * 3];
        for (int k = 0; k < 3; ++k) {
          const double v = std::clamp(luma + (c[k] - luma) * 1.1 + tone[k], 0.0, 1.0);
          entry[2 - k] = static_cast<float>(v);  // floats for bytes B, G, R
        }
      }
  return lut;
}

// A .cube file (red fastest, values R G B) in the agent's layout.
bool LoadCube(const std::string& path, Lut& lut, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot open " + path;
    return false;
  }
  uint32_t size3d = 0, size1d = 0;
  float dmin[3] = {0, 0, 0}, dmax[3] = {1, 1, 1};
  std::vector<float> rgb;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream s(line);
    std::string word;
    if (!(s >> word) || word[0] == '#') continue;
    if (word == "TITLE") {
      std::string title = line.substr(line.find("TITLE") + 5);
      const size_t first = title.find_first_not_of(" \t\"");
      const size_t last = title.find_last_not_of(" \t\"");
      lut.title = first == std::string::npos ? std::string() : title.substr(first, last - first + 1);
    } else if (word == "LUT_3D_SIZE") {
      s >> size3d;
    } else if (word == "LUT_1D_SIZE") {
      s >> size1d;
    } else if (word == "DOMAIN_MIN") {
      s >> dmin[0] >> dmin[1] >> dmin[2];
    } else if (word == "DOMAIN_MAX") {
      s >> dmax[0] >> dmax[1] >> dmax[2];
    } else if (word == "LUT_1D_INPUT_RANGE" || word == "LUT_3D_INPUT_RANGE") {
      float lo = 0, hi = 1;
      s >> lo >> hi;
      std::fill(dmin, dmin + 3, lo);
      std::fill(dmax, dmax + 3, hi);
    } else {
      std::istringstream values(line);
      float r, g, b;
      if (!(values >> r >> g >> b)) {
        error = "unreadable line: " + line;
        return false;
      }
      rgb.insert(rgb.end(), {r, g, b});
    }
  }
  const uint32_t n = size3d ? size3d : size1d;
  if (n < 2 || n > 256 || (size3d && size1d)) {
    error = "a .cube file needs one LUT_3D_SIZE or LUT_1D_SIZE of 2 to 256";
    return false;
  }
  const size_t entries = size3d ? size_t{n} * n * n : n;
  if (rgb.size() != entries * 3) {
    error = "expected " + std::to_string(entries) + " entries, found " + std::to_string(rgb.size() / 3);
    return false;
  }
  lut.kind = size3d ? LUT_KIND_3D : LUT_KIND_1D;
  lut.size = n;
  for (int k = 0; k < 3; ++k) lut.domainMin[2 - k] = dmin[k], lut.domainMax[2 - k] = dmax[k];
  lut.values.assign(rgb.size(), 0.0f);
  for (size_t i = 0; i < entries; ++i) {
    // .cube entry i = (b x N + g) x N + r; the agent's (r x N + g) x N + b.
    size_t to = i;
    if (size3d) {
      const size_t r = i % n, g = (i / n) % n, b = i / (size_t{n} * n);
      to = (r * n + g) * n + b;
    }
    for (int k = 0; k < 3; ++k) lut.values[to * 3 + (2 - k)] = rgb[i * 3 + k];
  }
  return true;
}

// ---- the host -----------------------------------------------------------------------------------

// White balance from 3,500 K to 9,000 K and a tint from 0 to 25 over the
// first four seconds of the clip.
WBEffectData* WhiteBalanceRamp() {
  auto* wb = new WBEffectData{};
  wb->vTemperature.push_back(new KeyValueI32{0, 3500, LINE_STYLE_LINEAR});
  wb->vTemperature.push_back(new KeyValueI32{4 * kSecond, 9000, LINE_STYLE_LINEAR});
  wb->vTint.push_back(new KeyValueI32{0, 0, LINE_STYLE_LINEAR});
  wb->vTint.push_back(new KeyValueI32{4 * kSecond, 25, LINE_STYLE_LINEAR});
  return wb;
}

void MeanBgr(const uint8_t* bgra, size_t pixels, double out[3]) {
  double sum[3] = {0, 0, 0};
  for (size_t i = 0; i < pixels; ++i)
    for (int c = 0; c < 3; ++c) sum[c] += bgra[i * 4 + c];
  for (int c = 0; c < 3; ++c) out[c] = pixels ? sum[c] / pixels : 0.0;
}

// ---- the grade as a LUT file ----------------------------------------------------------------------

constexpr uint32_t kLutClipId = 2;
constexpr uint32_t kExportPoints = 33;

// Exports the clip's grade at position as "grade.cube" in folder through
// slot 29: the agent writes its identity lattice into the source buffer,
// grades it and writes the result. Empty on failure.
std::filesystem::path ExportGrade(KEL::IQoKelDspAgent* agent, IQoImageRetouch* engine, int64_t position,
                                  const std::filesystem::path& folder) {
  const uint32_t width = kExportPoints * kExportPoints;  // N^3 pixels as N^2 x N
  std::vector<uint8_t> src(size_t{width} * kExportPoints * 4), dst(src.size());
  DspFrameTask task{};
  task.nVideoId = kClipId;
  task.llPosition = position;
  task.srcBuffer = src.data();
  task.destBuffer = dst.data();
  task.nSrcWidth = task.nDestWidth = width;
  task.nSrcHeight = task.nDestHeight = kExportPoints;
  task.nSrcStride = task.nDestStride = width * 4;
  task.nAspectRatioX = 16;
  task.nAspectRatioY = 9;
  task.bApplyLUT = 1;  // the clip's LUT is part of its grade
  const std::u16string wideFolder = Utf8ToWide(std::filesystem::absolute(folder).string());
  const HRESULT hr = agent->OutputLutByLutImage(engine, nullptr, &task, LUT_FORMAT_CUBE, 0, kExportPoints, u"grade",
                                                wideFolder.c_str(), u"", u"kel_grade_example");
  if (hr != S_OK) {
    std::fprintf(stderr, "OutputLutByLutImage returned 0x%08X\n", static_cast<unsigned>(hr));
    return {};
  }
  return std::filesystem::absolute(folder) / "grade.cube";
}

// Applies the exported file at full strength to a copy of the chart through
// SetLUT and ApplyLUT on a clip of its own, and compares it with the graded frame.
bool CheckExportedLut(KEL::IQoKelDspAgent* agent, const std::filesystem::path& file, const Image& source,
                      const std::vector<uint8_t>& graded, const std::filesystem::path& out) {
  Lut exported;
  if (std::string error; !LoadCube(file.string(), exported, error)) {
    std::fprintf(stderr, "cannot read back %s: %s\n", file.c_str(), error.c_str());
    return false;
  }
  agent->AddVideo(kLutClipId, 0, 10 * kSecond, double(source.width) / source.height);
  const LutDesc desc = exported.Desc();
  std::vector<uint8_t> pixels = source.bgra;
  ImageDesc image;
  image.Describe8Bit(pixels.data(), source.width, source.height, source.width * 4);
  if (agent->SetLUT(kLutClipId, &desc) != S_OK || agent->SetLUTStrength(kLutClipId, 100) != S_OK ||
      agent->ApplyLUT(kLutClipId, &image) != S_OK) {
    std::fprintf(stderr, "the agent refused the exported LUT\n");
    return false;
  }
  SavePng(out / "lut_readback.png", pixels.data(), source.width, source.height, source.width * 4);
  double sum = 0.0;
  int worst = 0;
  size_t channels = 0;
  for (size_t i = 0; i < pixels.size(); ++i) {
    if (i % 4 == 3) continue;
    const int d = std::abs(int(pixels[i]) - int(graded[i]));
    sum += d;
    worst = std::max(worst, d);
    ++channels;
  }
  std::printf("the LUT read back onto the chart (%s): mean difference %.2f, largest %d of 255 from the last frame\n",
              (out / "lut_readback.png").c_str(), channels ? sum / channels : 0.0, worst);
  return true;
}

// ---- the frame queue ------------------------------------------------------------------------

// A host's frame queue of one slot, built on the platform layer: the agent
// waits on hFreeSlots, fills the slot under the critical section and releases
// hItems; the host takes the message and gives the slot back.
class CHostFrameQueue {
 public:
  CHostFrameQueue() {
    m_queue.hFreeSlots = CreateSemaphoreW(nullptr, 1, 1, nullptr);
    m_queue.hItems = CreateSemaphoreW(nullptr, 0, 1, nullptr);
    InitializeCriticalSection(Section());
    m_queue.nCapacity = 1;
    m_queue.pSlots = &m_slot;
  }
  ~CHostFrameQueue() {
    FrameMessage message;
    while (Take(message)) message.pImage->Release();
    DeleteCriticalSection(Section());
    if (m_queue.hItems) CloseHandle(m_queue.hItems);
    if (m_queue.hFreeSlots) CloseHandle(m_queue.hFreeSlots);
  }
  CHostFrameQueue(const CHostFrameQueue&) = delete;
  CHostFrameQueue& operator=(const CHostFrameQueue&) = delete;

  bool Ready() const { return m_queue.hFreeSlots != nullptr && m_queue.hItems != nullptr; }
  HostFrameQueue* Get() { return &m_queue; }
  // The next message without waiting; the caller releases its image.
  bool Take(FrameMessage& message) {
    if (!Ready() || WaitForSingleObject(m_queue.hItems, 0) != WAIT_OBJECT_0) return false;
    EnterCriticalSection(Section());
    message = m_slot;
    m_slot = FrameMessage{};
    LeaveCriticalSection(Section());
    ReleaseSemaphore(m_queue.hFreeSlots, 1, nullptr);
    return message.pImage != nullptr;
  }

 private:
  CRITICAL_SECTION* Section() { return reinterpret_cast<CRITICAL_SECTION*>(m_queue.csSlots); }
  HostFrameQueue m_queue{};
  FrameMessage m_slot{};
};
static_assert(sizeof(CRITICAL_SECTION) == sizeof(HostFrameQueue::csSlots));

// The captured frame is the source after the clip's LUT (the agent applies it
// in place). False when it did not arrive: the library could not use the
// queue's handles, which this executable's copy of the platform layer made.
bool ReportCapture(CHostFrameQueue& queue, const std::vector<uint8_t>& afterLut) {
  FrameMessage message;
  if (!queue.Take(message)) {
    std::fprintf(stderr, "frame capture: nothing in the frame queue\n");
    return false;
  }
  uint8_t* pixels = nullptr;
  uint32_t width = 0, height = 0;
  message.pImage->Lock(&pixels, &width, &height);
  const bool same = pixels != nullptr && size_t{width} * height * 4 == afterLut.size() &&
                    std::memcmp(pixels, afterLut.data(), afterLut.size()) == 0;
  message.pImage->Unlock();
  std::printf("frame capture: %ux%u at %.2f s through the host's frame queue (%s)\n", width, height,
              double(message.llTime) / kSecond, same ? "the source after the LUT" : "differs from the source");
  message.pImage->Release();
  return same;
}

int Usage() {
  std::fprintf(stderr, "usage: kel_grade_example [--lut FILE.cube] [--image FILE.png|.jpg] [--out DIR] [--frames N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string lutPath, imagePath, outDir = "kel_grade_output";
  int frames = 5;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return Usage();
    if (arg == "--lut") {
      lutPath = argv[++i];
    } else if (arg == "--image") {
      imagePath = argv[++i];
    } else if (arg == "--out") {
      outDir = argv[++i];
    } else if (arg == "--frames") {
      frames = std::clamp(std::atoi(argv[++i]), 1, 100);
    } else {
      return Usage();
    }
  }

  // The picture and the LUT.
  Image source;
  if (imagePath.empty()) {
    source = MakeTestChart(960, 540);
  } else if (!LoadImage(imagePath, source) || source.width == 0 || source.height == 0) {
    std::fprintf(stderr, "cannot read the image %s\n", imagePath.c_str());
    return 1;
  }
  Lut lut;
  if (lutPath.empty()) {
    lut = BuiltInLook();
  } else if (std::string error; !LoadCube(lutPath, lut, error)) {
    std::fprintf(stderr, "cannot use the LUT %s: %s\n", lutPath.c_str(), error.c_str());
    return 1;
  }

  // The library's one export. Its resize module is looked for beside this
  // executable (Kernel/Photo), or where the installed package keeps it.
#ifdef KEL_EXAMPLE_MODULE_DIR
  const std::u16string ippModule = Utf8ToWide(KEL_EXAMPLE_MODULE_DIR "/Kernel/Photo/IPPDLL.dll");
  const WCHAR* ippModulePath = ippModule.c_str();
#else
  const WCHAR* ippModulePath = nullptr;
#endif
  KEL::IQoKelDspAgent* agent = CreateKelDspAgent("example", nullptr, ippModulePath, /*light=*/true);
  if (agent == nullptr) {
    std::fprintf(stderr, "CreateKelDspAgent failed\n");
    return 1;
  }

  // One clip with its grade.
  agent->SetFrameRate(kFps);
  agent->AddVideo(kClipId, 0, 10 * kSecond, double(source.width) / source.height);
  agent->AddEffectData(kClipId, FUNCTION_SET_WB, WhiteBalanceRamp());  // the agent owns the record now
  const LutDesc desc = lut.Desc();
  agent->SetLUT(kClipId, &desc);
  agent->SetLUTStrength(kClipId, 80);

  std::filesystem::create_directories(outDir);
  const std::filesystem::path out(outDir);
  const uint32_t stride = source.width * 4;
  SavePng(out / "before.png", source.bgra.data(), source.width, source.height, stride);
  double before[3];
  MeanBgr(source.bgra.data(), size_t{source.width} * source.height, before);
  std::printf("image %ux%u, LUT \"%s\" (%u points), %d frames at %.0f fps\n", source.width, source.height,
              lut.title.c_str(), lut.size, frames, kFps);
  std::printf("before: mean R %.1f G %.1f B %.1f\n", before[2], before[1], before[0]);

  // The first frame comes back through the host's frame queue as well.
  CHostFrameQueue queue;
  if (!queue.Ready()) {
    std::fprintf(stderr, "cannot create the frame queue's semaphores\n");
    agent->Release();
    return 1;
  }
  agent->SetFrameQueue(queue.Get());
  agent->RequestFrameCapture(kClipId, agent->AlignTimeToFrame(0), 0);

  KelExample::CExampleImageRetouch engine;
  EngineSet engines{};
  engines.imageRetouch = &engine;
  int status = 0;
  std::vector<uint8_t> lastGraded;
  int64_t lastPosition = -1;
  for (int f = 0; f < frames; ++f) {
    std::vector<uint8_t> src = source.bgra;  // the LUT is applied to the source in place
    std::vector<uint8_t> dst(src.size(), 0);
    DspFrameTask task{};
    task.nVideoId = kClipId;
    task.llPosition = frames > 1 ? 4 * kSecond * f / (frames - 1) : 0;
    task.srcBuffer = src.data();
    task.destBuffer = dst.data();
    task.nSrcWidth = task.nDestWidth = source.width;
    task.nSrcHeight = task.nDestHeight = source.height;
    task.nSrcStride = task.nDestStride = stride;
    task.nAspectRatioX = 16;
    task.nAspectRatioY = 9;
    task.bApplyLUT = 1;
    const HRESULT hr = agent->ApplyDspAgentEffect(&engines, &task);
    if (hr != S_OK) {
      std::fprintf(stderr, "frame %d: ApplyDspAgentEffect returned 0x%08X\n", f, static_cast<unsigned>(hr));
      status = 1;
      continue;
    }
    const std::string name = "after_" + std::to_string(f) + ".png";
    SavePng(out / name, dst.data(), source.width, source.height, stride);
    double after[3];
    MeanBgr(dst.data(), size_t{source.width} * source.height, after);
    std::printf("frame %d at %.2f s: mean R %.1f G %.1f B %.1f -> %s\n", f, double(task.llPosition) / kSecond,
                after[2], after[1], after[0], (out / name).c_str());
    lastGraded = std::move(dst);
    lastPosition = task.llPosition;
    if (f == 0 && !ReportCapture(queue, src)) status = 1;
  }
  agent->SetFrameQueue(nullptr);

  // The grade of the last frame as a LUT file that any grading tool reads.
  if (lastPosition >= 0) {
    const std::filesystem::path lutFile = ExportGrade(agent, &engine, lastPosition, out);
    if (lutFile.empty()) {
      status = 1;
    } else {
      std::printf("grade at %.2f s exported as %u-point LUT: %s\n", double(lastPosition) / kSecond, kExportPoints,
                  lutFile.c_str());
      if (!CheckExportedLut(agent, lutFile, source, lastGraded, out)) status = 1;
    }
  }
  agent->Release();
  std::printf("images written to %s\n", std::filesystem::absolute(out).c_str());
  return status;
}
