/*
 * Reads the few facts that copying H.264, HEVC and audio streams depends on straight from header
 * bytes and codec parameters, and fills in the defaults a stream leaves unsaid. Each function
 * stands alone. fieldOrderName and fieldOrderFromName are inverses for the four interlaced orders.
 */
#include "media/bitstream.h"

NalRole nalRole(AVCodecID codec, uint8_t header) {
    // The types in question are consecutive: H.264 SPS 7, PPS 8, delimiter 9; HEVC VPS 32,
    // SPS 33, PPS 34, delimiter 35.
    static constexpr NalRole h264[] = {NalRole::Sps, NalRole::Pps, NalRole::Delimiter};
    static constexpr NalRole hevc[] = {NalRole::Vps, NalRole::Sps, NalRole::Pps,
                                       NalRole::Delimiter};
    if (codec == AV_CODEC_ID_H264) {
        const int type = header & 0x1f;
        // For example, the H.264 header 0x67 has type 7, an SPS.
        return type >= 7 && type <= 9 ? h264[type - 7] : NalRole::Other;
    }
    if (codec == AV_CODEC_ID_HEVC) {
        const int type = (header >> 1) & 0x3f;
        // HEVC's type sits one bit higher: a header of 0x40 gives type 32, a VPS.
        return type >= 32 && type <= 35 ? hevc[type - 32] : NalRole::Other;
    }
    return NalRole::Other;
}

bool isParameterSetNal(AVCodecID codec, uint8_t header) {
    const NalRole role = nalRole(codec, header);
    return role == NalRole::Vps || role == NalRole::Sps || role == NalRole::Pps;
}

int nalLengthSizeOf(AVCodecID codec, const uint8_t* extradata, int size) {
    // avcC and hvcC start with their version, 1; Annex B with a start code.
    if (!extradata || size < 7 || extradata[0] != 1) return 0;
    // The low two bits of byte 4 (byte 21 in hvcC) hold the size minus one, so 0xFF gives 4.
    if (codec == AV_CODEC_ID_H264) return (extradata[4] & 3) + 1;
    if (codec == AV_CODEC_ID_HEVC && size >= 23) return (extradata[21] & 3) + 1;
    return 0;
}

void effectiveLayout(AVChannelLayout* out, const AVChannelLayout& layout) {
    *out = AVChannelLayout{};
    if (layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(out, layout.nb_channels);
    else
        av_channel_layout_copy(out, &layout);
}

std::string layoutName(const AVChannelLayout& layout) {
    AVChannelLayout effective;
    effectiveLayout(&effective, layout);
    char text[128] = {};
    const bool named = av_channel_layout_describe(&effective, text, sizeof text) >= 0;
    // Released whether or not describe succeeded, since effectiveLayout may have copied allocated
    // data.
    av_channel_layout_uninit(&effective);
    return named ? text : "";
}

AVFieldOrder effectiveFieldOrder(const AVCodecParameters* par) {
    return par->field_order == AV_FIELD_UNKNOWN ? AV_FIELD_PROGRESSIVE : par->field_order;
}

std::string fieldOrderName(AVFieldOrder order) {
    switch (order) {
        case AV_FIELD_TT:
            return "tt";
        case AV_FIELD_BB:
            return "bb";
        case AV_FIELD_TB:
            return "tb";
        case AV_FIELD_BT:
            return "bt";
        default:
            return "progressive";
    }
}

AVFieldOrder fieldOrderFromName(const std::string& name) {
    for (const AVFieldOrder order : {AV_FIELD_TT, AV_FIELD_BB, AV_FIELD_TB, AV_FIELD_BT})
        if (name == fieldOrderName(order)) return order;
    // Any unrecognised name, including "progressive" itself, ends here.
    return AV_FIELD_PROGRESSIVE;
}
