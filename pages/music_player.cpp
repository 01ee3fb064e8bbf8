#include "pages/music_player.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>

#include "app/qt_text.h"
#include "log/message_log.h"

namespace vornix {

namespace {

class TQtMusicPlayer final : public TMusicPlayer {
public:
  ~TQtMusicPlayer() override { Close(); }

  bool Play(const std::string& fileName) override {
    Close();
    // The media back ends of some systems crash, or wait for ever, when
    // they are asked to play without an output device; they are not even
    // created then.
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) {
      LogRedLine("Music playback failed: no audio output device found.");
      return false;
    }
    if (!FPlayer) {
      FPlayer = std::make_unique<QMediaPlayer>();
      FOutput = std::make_unique<QAudioOutput>();
      FPlayer->setAudioOutput(FOutput.get());
      QObject::connect(FPlayer.get(), &QMediaPlayer::errorOccurred, FPlayer.get(), [](QMediaPlayer::Error, const QString& text) {
        LogRedLine("Music playback failed: " + FromQString(text));
      });
    }
    FOutput->setDevice(device);
    FPlayer->setSource(QUrl::fromLocalFile(ToQString(fileName)));
    FPlayer->play();
    return true;
  }

  void Close() override {
    if (!FPlayer) return;
    FPlayer->stop();
    FPlayer->setSource(QUrl());
  }

private:
  // The output outlives the player that plays into it.
  std::unique_ptr<QAudioOutput> FOutput;
  std::unique_ptr<QMediaPlayer> FPlayer;
};

} // namespace

std::unique_ptr<TMusicPlayer> CreateMusicPlayer() { return std::make_unique<TQtMusicPlayer>(); }

} // namespace vornix
