/*
 * Wraps a libavfilter graph with one buffer source, a chain parsed from a text description, and
 * one buffer sink. After construction the caller pushes frames and pulls filtered ones, calls
 * close() at the end, and keeps pulling until pull() returns false. Any libav failure becomes a
 * TranscodeError.
 */
#include "filter_chain.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

#include "transcode_error.h"

namespace {
// Frees whatever label lists the graph parser leaves behind.
struct InOutDeleter {
    void operator()(AVFilterInOut* io) const { avfilter_inout_free(&io); }
};
using InOutPtr = std::unique_ptr<AVFilterInOut, InOutDeleter>;
}  // namespace

FilterChain::FilterChain(const std::string& sourceName, const std::string& sourceArgs,
                         const std::string& filters)
    : graph_(avfilter_graph_alloc()) {
    if (!graph_) throw TranscodeError("out of memory");
    // The codecs already use every core; filtering stays on the calling thread.
    graph_->nb_threads = 1;
    // Only "buffer" gets the video sink; any other source name gets the audio sink.
    const bool video = sourceName == "buffer";
    int err = avfilter_graph_create_filter(&src_, avfilter_get_by_name(sourceName.c_str()), "in",
                                           sourceArgs.c_str(), nullptr, graph_.get());
    if (err < 0) throw TranscodeError("cannot set up the filter source: " + avErrorText(err));
    err = avfilter_graph_create_filter(&sink_,
                                       avfilter_get_by_name(video ? "buffersink" : "abuffersink"),
                                       "out", nullptr, nullptr, graph_.get());
    if (err < 0) throw TranscodeError("cannot set up the filter sink: " + avErrorText(err));

    InOutPtr outputs(avfilter_inout_alloc());
    InOutPtr inputs(avfilter_inout_alloc());
    if (!outputs || !inputs) throw TranscodeError("out of memory");
    // Open labels for the parser: "in" is the source's output pad and "out" the sink's input pad,
    // so the filter string is linked between them.
    outputs->name = av_strdup("in");
    outputs->filter_ctx = src_;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = sink_;
    // The parser takes these lists and may change them. What it leaves is freed before err is
    // checked, so nothing leaks when parsing fails.
    AVFilterInOut* in = inputs.release();
    AVFilterInOut* out = outputs.release();
    err = avfilter_graph_parse_ptr(graph_.get(), filters.c_str(), &in, &out, nullptr);
    avfilter_inout_free(&in);
    avfilter_inout_free(&out);
    if (err < 0)
        throw TranscodeError("cannot set up the filters \"" + filters + "\": " + avErrorText(err));
    // Negotiates formats and links across the whole graph; frames can flow only after this.
    err = avfilter_graph_config(graph_.get(), nullptr);
    if (err < 0) throw TranscodeError("cannot set up the filters: " + avErrorText(err));
}

void FilterChain::push(AVFrame* frame) {
    // With KEEP_REF the source takes its own reference, so the caller still owns the frame and
    // must unref it.
    const int err = av_buffersrc_add_frame_flags(src_, frame, AV_BUFFERSRC_FLAG_KEEP_REF);
    if (err < 0) throw TranscodeError("filtering failed: " + avErrorText(err));
}

void FilterChain::close(int64_t endPts) {
    const int err = av_buffersrc_close(src_, endPts, 0);
    if (err < 0) throw TranscodeError("filtering failed: " + avErrorText(err));
}

bool FilterChain::pull(AVFrame* frame) {
    const int err = av_buffersink_get_frame(sink_, frame);
    // Both "not ready yet" and "ended" return false, so callers cannot tell them apart from the
    // result.
    if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return false;
    if (err < 0) throw TranscodeError("filtering failed: " + avErrorText(err));
    return true;
}

AVRational FilterChain::outputTimeBase() const { return av_buffersink_get_time_base(sink_); }
