#pragma once
// Speech for the presenter alone: the time calls' voice in the headphones, which the time calls
// offer and the clock speaks through, so that two capabilities never talk over each other.
// UI thread only.
#include <string>

namespace quorvel {

class HeadphoneSpeech {
  public:
    // `text` in the headphones once it is rendered, after what is already waiting; without a
    // monitor output through the announcer when `or_announce`, else not at all.
    virtual void say(const std::string& text, bool or_announce) = 0;
    // A monitor output is open: what is said is heard by the presenter alone.
    virtual bool headphones() const = 0;

  protected:
    ~HeadphoneSpeech() = default;
};

}  // namespace quorvel
