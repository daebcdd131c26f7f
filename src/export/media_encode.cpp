/*
 * Encodes raw RGBA pixels into WebP or WebM bytes by way of a scratch file. WebP runs the shared
 * image encoder into a BufferedFile; WebM feeds repeated copies of one picture through a GStreamer
 * pipeline. Both then read the finished file back into memory, and the scratch file is removed on
 * every return path. The output has to be closed before it is read, so finish or the pipeline's
 * NULL state comes first.
 */
#include "export/media_encode.hpp"

#include <fcntl.h>
#include <glib.h>
#include <gst/gst.h>
#include <unistd.h>

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "assets/base64.hpp"
#include "export/encode.hpp"
#include "export/export_params.hpp"
#include "export/file_sink.hpp"

namespace nuvra {

namespace {

namespace fs = std::filesystem;

// A scratch file that is removed when the encode is done with it.
class ScratchFile {
 public:
  // Does not report failure by throwing a creation error: an empty path_ marks it, which ok()
  // tests and the destructor uses to know there is nothing to remove.
  explicit ScratchFile(const char* pattern) {
    GError* error = nullptr;
    gchar* name = nullptr;
    // GLib creates the file and thereby reserves the name. Only the name is kept, because the
    // encoders open the path themselves.
    int fd = g_file_open_tmp(pattern, &name, &error);
    if (fd < 0) {
      error_ = error ? error->message : "cannot create a temporary file";
      if (error) g_error_free(error);
      return;
    }
    ::close(fd);
    path_ = name;
    g_free(name);
  }
  ~ScratchFile() {
    std::error_code ec;
    if (!path_.empty()) fs::remove(path_, ec);
  }
  bool ok() const { return !path_.empty(); }
  const fs::path& path() const { return path_; }
  const std::string& error() const { return error_; }

 private:
  fs::path path_;
  std::string error_;
};

// A file that cannot be opened reads as an empty string, not as an error.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Starts GStreamer once per process. The outcome is kept in a static, so after a failed start
// every later call reports the same message without trying again.
Result<void> ensure_gstreamer() {
  static std::once_flag once;
  static std::string failure;
  std::call_once(once, [] {
    GError* error = nullptr;
    if (!gst_init_check(nullptr, nullptr, &error)) {
      failure = error ? error->message : "GStreamer could not start";
      if (error) g_error_free(error);
    }
  });
  if (!failure.empty()) return fail(AppError::export_error("WebM encode failed: " + failure));
  return {};
}

struct Unref {
  void operator()(GstElement* e) const { gst_object_unref(e); }
  void operator()(GstBus* b) const { gst_object_unref(b); }
};

}  // namespace

std::string to_data_url(std::string_view mime, std::string_view bytes) {
  std::string out = fmt::format("data:{};base64,", mime);
  base64_encode_append(out, bytes);
  return out;
}

Result<std::string> encode_webp_bytes(PixelBuffer pixels, uint32_t width, uint32_t height) {
  ScratchFile scratch("nuvra-export-XXXXXX.webp");
  if (!scratch.ok()) return fail(AppError::export_error("WebP encode failed: " + scratch.error()));
  BufferedFile out;
  if (auto r = out.create(scratch.path()); !r) return fail(r.error());
  auto encoder = make_image_encoder(ExportFormat::Webp, 90, Rgba{0, 0, 0, 0});
  if (auto r = encoder(pixels, width, height, out); !r) return fail(r.error());
  // The last bytes may still sit in the write buffer, so the file is complete only after this
  // call.
  if (auto r = out.finish(); !r) return fail(r.error());
  return read_all(scratch.path());
}

Result<std::string> encode_still_webm(const PixelBuffer& pixels, uint32_t width, uint32_t height,
                                      uint32_t duration_ms) {
  if (auto r = ensure_gstreamer(); !r) return fail(r.error());
  ScratchFile scratch("nuvra-export-XXXXXX.webm");
  if (!scratch.ok()) return fail(AppError::export_error("WebM encode failed: " + scratch.error()));

  // The path ends up inside a quoted string of the pipeline description, where a bare quote or
  // backslash would be taken as syntax.
  gchar* location = g_strescape(scratch.path().c_str(), nullptr);
  // Real-time VP8 is plenty for a still picture; the muxer writes to a
  // seekable file so that the header carries the duration.
  std::string description = fmt::format(
      "appsrc name=src format=time block=true max-bytes={} "
      "caps=video/x-raw,format=RGBA,width={},height={},framerate={}/1 "
      "! videoconvert ! vp8enc deadline=1 target-bitrate=8000000 keyframe-max-dist={} "
      "! webmmux ! filesink location=\"{}\"",
      uint64_t{width} * height * 4 * 2, width, height, kVideoFrameRate, kVideoFrameRate, location);
  g_free(location);

  GError* error = nullptr;
  std::unique_ptr<GstElement, Unref> pipeline(gst_parse_launch(description.c_str(), &error));
  // The parser can return a pipeline and still set an error for a part it could not build, so
  // either sign counts as failure.
  if (!pipeline || error) {
    std::string why = error ? error->message : "no pipeline";
    if (error) g_error_free(error);
    return fail(AppError::export_error("WebM encode failed: " + why));
  }
  std::unique_ptr<GstElement, Unref> src(gst_bin_get_by_name(GST_BIN(pipeline.get()), "src"));
  std::unique_ptr<GstBus, Unref> bus(gst_element_get_bus(pipeline.get()));
  if (gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    // An element must be back in the NULL state before its last reference goes, on this early exit
    // as well.
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return fail(AppError::export_error("WebM encode failed: the pipeline did not start"));
  }

  // Rounds up to whole frames and shows at least one: 1000 ms gives 30 frames, 1001 ms gives 31,
  // and 0 ms gives 1.
  const uint64_t frames = std::max<uint64_t>(1, (uint64_t{duration_ms} * kVideoFrameRate + 999) / 1000);
  const GstClockTime frame_time = GST_SECOND / kVideoFrameRate;
  // Every frame shows the same pixels: the buffers share them, read-only.
  for (uint64_t i = 0; i < frames; ++i) {
    // No release callback is given, so the pixels must outlive each buffer that wraps them. The
    // caller's block stays alive throughout, and the pipeline is stopped before the function
    // returns.
    GstBuffer* buffer = gst_buffer_new_wrapped_full(GST_MEMORY_FLAG_READONLY, const_cast<uint8_t*>(pixels.data()),
                                                    pixels.size(), 0, pixels.size(), nullptr, nullptr);
    GST_BUFFER_PTS(buffer) = i * frame_time;
    GST_BUFFER_DURATION(buffer) = frame_time;
    GstFlowReturn flow = GST_FLOW_OK;
    g_signal_emit_by_name(src.get(), "push-buffer", buffer, &flow);
    // The push-buffer signal takes its own reference, unlike the C function of similar name, so
    // ours has to be dropped here.
    gst_buffer_unref(buffer);
    if (flow != GST_FLOW_OK) break;  // the bus says why
  }
  GstFlowReturn flow = GST_FLOW_OK;
  // Without the end-of-stream mark the muxer would not complete the file, and the wait below would
  // run into its timeout.
  g_signal_emit_by_name(src.get(), "end-of-stream", &flow);

  GstMessage* message = gst_bus_timed_pop_filtered(bus.get(), 60 * GST_SECOND,
                                                   static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  std::string failure;
  if (!message) {
    failure = "timed out";
  } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
    GError* gerr = nullptr;
    gst_message_parse_error(message, &gerr, nullptr);
    failure = gerr ? gerr->message : "pipeline error";
    if (gerr) g_error_free(gerr);
  }
  if (message) gst_message_unref(message);
  // Stops the streaming threads and closes the output file, so it must precede both the read and
  // the return.
  gst_element_set_state(pipeline.get(), GST_STATE_NULL);
  if (!failure.empty()) return fail(AppError::export_error("WebM encode failed: " + failure));

  std::string bytes = read_all(scratch.path());
  if (bytes.empty()) return fail(AppError::export_error("WebM encode failed: the encoder wrote nothing"));
  return bytes;
}

}  // namespace nuvra
