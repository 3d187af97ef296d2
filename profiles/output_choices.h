#pragma once

#include <QString>

// What the encoder command lines read from the Output Settings window when a job starts:
// the selected positions (-1 for none) of the pick lists and the texts of the editable boxes.
struct OutputChoices {
    int vcodec = -1;
    int aspect = -1;
    int acodec = -1;
    int channels = -1;
    int encodeTo = -1;
    int quality = -1;
    int bitrate = -1;
    int videoSize = -1;
    QString vbitrateText;
    QString abitrateText;
    QString srateText;
    QString acodecCaption;
    // MP3 and PCM name their encoder by caption; every other audio codec is FFmpeg's, named by
    // the profile's value, and takes its bitrate from the audio bitrate box.
    bool lavcAudio() const {
        return acodecCaption != QLatin1String("MP3") && acodecCaption != QLatin1String("PCM");
    }
    bool selectSize = true;  // a listed size; otherwise width and height below
    QString widthText;
    QString heightText;
};
