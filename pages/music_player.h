#pragma once

#include <memory>
#include <string>

namespace vornix {

// Plays the music editor's preview file through the speakers.
class TMusicPlayer {
public:
  virtual ~TMusicPlayer() = default;
  // Starts playing the WAV file; false when it cannot be played (the reason
  // goes to the message log). Never waits for the sound to end.
  virtual bool Play(const std::string& fileName) = 0;
  // Stops and lets go of the file, so that it can be written anew.
  virtual void Close() = 0;
};

// The player of the platform's audio system (Qt Multimedia).
std::unique_ptr<TMusicPlayer> CreateMusicPlayer();

} // namespace vornix
