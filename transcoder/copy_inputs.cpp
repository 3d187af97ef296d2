#include "copy_inputs.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <future>
#include <thread>

#include "join_metadata.h"
#include "media_input.h"
#include "transcode_error.h"

namespace {

// Video frames and audio packets a stream holds, as its header says or its length gives.
int64_t estimatedSamples(const AVFormatContext* fmt, const AVStream* st) {
    if (!st) return 0;
    if (st->nb_frames > 0) return st->nb_frames;
    double seconds = st->duration != AV_NOPTS_VALUE ? st->duration * av_q2d(st->time_base) : 0;
    if (seconds <= 0 && fmt->duration > 0) seconds = fmt->duration / double(AV_TIME_BASE);
    const AVCodecParameters* p = st->codecpar;
    double perSecond = 0;
    if (p->codec_type == AVMEDIA_TYPE_VIDEO) {
        perSecond = std::max(av_q2d(st->r_frame_rate), av_q2d(st->avg_frame_rate));
        if (perSecond <= 0) perSecond = 60;
    } else if (p->sample_rate > 0) {
        // Audio packets hold a frame; a codec without a fixed one is taken at its smallest usual.
        perSecond = double(p->sample_rate) / (p->frame_size > 0 ? p->frame_size : 256);
    }
    return static_cast<int64_t>(seconds * perSecond) + 1;
}

}  // namespace

CopyInputs readCopyInputs(const std::vector<std::string>& paths, JoinMetadata& metadata) {
    CopyInputs in;
    // Reading a file's stream facts decodes a few of its pictures. Short inputs stay open for
    // the copy, so that is done once; long ones (whose indexes take memory) and inputs beyond a
    // handful of open files are opened again when their turn comes, which costs little next to
    // copying them.
    constexpr double kKeptSeconds = 600;
    constexpr size_t kKeptFiles = 32;
    double keptSeconds = 0;
    size_t keptFiles = 0;
    // Reading the facts is mostly decoding: inputs are opened on threads of their own, as many at
    // once as there are cores, and taken in order, so the first one that cannot be read is the one
    // told, as before.
    const size_t ahead = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
    std::deque<std::future<InputContextPtr>> opening;
    size_t next = 0;
    for (size_t i = 0; i < paths.size(); ++i) {
        for (; next < paths.size() && opening.size() < ahead; ++next)
            opening.push_back(std::async(std::launch::async, openInput, paths[next]));
        const std::string& path = paths[i];
        InputContextPtr fmt = opening.front().get();
        opening.pop_front();
        const StreamChoice streams = chooseStreams(fmt.get());
        if (!streams.video && !streams.audio)
            throw TranscodeError("no usable video or audio stream in \"" + path + "\"");
        in.facts.push_back(describeStreams(path, fmt.get(), streams));
        in.tracks.push_back(describeTracks(fmt.get(), streams));
        const double seconds = std::max(0.0, in.facts.back().seconds);
        in.totalSeconds += seconds;
        in.estimatedSamples +=
            estimatedSamples(fmt.get(), streams.video) + estimatedSamples(fmt.get(), streams.audio);
        for (const TrackFacts& t : in.tracks.back())
            in.estimatedSamples += estimatedSamples(fmt.get(), fmt->streams[t.index]);
        // An input without sound may get silence: some 50 packets a second.
        if (!streams.audio) in.estimatedSamples += static_cast<int64_t>(seconds * 50);
        if (metadata.source(i) == path)
            metadata.readSource(i, fmt.get());
        else
            metadata.readSource(i);
        const bool keep = keptSeconds + seconds <= kKeptSeconds && keptFiles < kKeptFiles;
        if (keep) {
            keptSeconds += seconds;
            ++keptFiles;
        }
        in.opened.push_back(keep ? std::move(fmt) : nullptr);
    }
    return in;
}

std::string describeInput(const InputFacts& f) {
    std::string s;
    char buf[160];
    if (f.video) {
        const AVCodecParameters* p = f.video->par.get();
        std::snprintf(buf, sizeof buf, "%s %dx%d %.3f fps", codecTitle(p->codec_id).c_str(),
                      p->width, p->height, av_q2d(f.video->frameRate));
        s += buf;
    }
    if (f.audio) {
        const AVCodecParameters* p = f.audio->par.get();
        std::snprintf(buf, sizeof buf, "%s%s %d Hz %d ch", s.empty() ? "" : ", ",
                      avcodec_get_name(p->codec_id), p->sample_rate, p->ch_layout.nb_channels);
        s += buf;
    }
    std::snprintf(buf, sizeof buf, ", %.2f s", f.seconds);
    return f.path + " (copy: " + s + buf + ")";
}
