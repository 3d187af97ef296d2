#pragma once

#include <string>

extern "C" {
#include <libavfilter/avfilter.h>
}

#include "media/av_handles.h"

struct AvFilterGraphDeleter {
    void operator()(AVFilterGraph* g) const { avfilter_graph_free(&g); }
};
using FilterGraphPtr = std::unique_ptr<AVFilterGraph, AvFilterGraphDeleter>;

// A linear filter graph: one buffer source, a chain of filters, one buffer sink.
class FilterChain {
public:
    // `sourceName` is "buffer" or "abuffer" with its arguments; `filters` the chain between.
    FilterChain(const std::string& sourceName, const std::string& sourceArgs,
                const std::string& filters);

    // Hands a frame in (nullptr never: use close()).
    void push(AVFrame* frame);
    // Ends the input at `endPts` (the source's time base), so rate filters can fill up to it.
    void close(int64_t endPts);
    // Takes the next filtered frame; false when none is ready yet or the chain has ended.
    bool pull(AVFrame* frame);
    AVRational outputTimeBase() const;

private:
    FilterGraphPtr graph_;
    AVFilterContext* src_ = nullptr;
    AVFilterContext* sink_ = nullptr;
};
