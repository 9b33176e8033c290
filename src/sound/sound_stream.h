// Streaming a channel: loading its file, positioning, filling buffer halves, following the play cursor, fades,
// and background suspension. Everything here runs on the sound thread under the engine lock and answers 0 or
// the negative sound error number.
#pragma once

#include <cstdint>

#include "sound/sound_channel.h"

namespace kavrin {

struct Engine;

// Volume 0..256 as hundredths of a decibel; an inaudible channel is silent.
int32_t VolumeHundredths(int32_t volume, bool audible);
// Pan 0..512 (256 centre) as the hundredths of a decibel taken off one side.
int32_t PanHundredths(int32_t pan);
// Playback rate of frequency setting 0..512 (256 natural) for a buffer of `rate` samples a second.
uint32_t PlaybackRate(int32_t frequency, uint32_t rate);

// Reads the channel's file (the silent clip for the keep-alive channel) and opens it by its format.
int LoadChannel(Engine& engine, SoundChannel& channel);
// Opens the file image the channel holds by its format and makes its buffers on `device`.
int OpenChannelImage(platform::AudioDevice* device, SoundChannel& channel);
// Makes the carry, fill and sound buffers; the error numbers come from `errors` (present, allocation, present,
// allocation, sound buffer).
int CreateStreamBuffers(platform::AudioDevice* device, SoundChannel& channel, const int32_t (&errors)[5]);
// Start, loop and resume positions; a negative time is lead-in silence.
int PositionChannel(SoundChannel& channel, int64_t milliseconds);
// Decodes one half into the sound buffer at the lock offset.
int FillHalf(SoundChannel& channel);
// Stops and frees the buffers and the file image; the channel keeps its settings and its file name.
void ReleaseChannel(SoundChannel& channel);
// Mutes a channel's buffer.
void MuteChannel(SoundChannel& channel);
// Applies the current volume, pan and frequency to the buffer (when there is one).
void ApplyVolume(SoundChannel& channel, int32_t volume);
void ApplyPan(SoundChannel& channel);
void ApplyFrequency(SoundChannel& channel);

// The per-turn passes over one playing channel.
int RefillChannel(SoundChannel& channel);
int TrackChannel(SoundChannel& channel);
void FadeChannel(SoundChannel& channel, uint32_t now);

// Background suspension. A failed suspension only stops the caller's pass (the sound plays on); a failed resume
// answers its error number like any streaming failure, or the sound would stay silent for good.
int SuspendChannel(SoundChannel& channel, uint32_t now);
int ResumeChannel(Engine& engine, SoundChannel& channel);

}  // namespace kavrin
