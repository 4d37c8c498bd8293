// The sound library's DSP, carried out in host code: the mail that hands over
// an AX command list, and the list itself (mix buffers, voices decoded from
// ARAM, aux sends and returns, the stereo frame written back to main
// memory). DSPSendMailToDSP's notify hook calls in just before the guest
// writes the mailbox. Game thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct Machine;

inline constexpr uint32_t AX_SAMPLES = 160;  // one 5 ms frame at 32 kHz
inline constexpr uint32_t AX_BUFFERS = 9;
inline constexpr uint32_t AX_MAX_COMMANDS = 4096;
inline constexpr uint32_t AX_MAX_VOICES = 64;
// The work one command list may cost: sample decodes and parameter updates.
// A game's list takes a few tens of thousands at most (64 voices of 160
// samples at a few times their rate); a list the guest wrote wrong (a huge
// pitch, huge update counts, many voice passes) would otherwise hold the game
// thread for minutes. Past it the list's remaining voices are skipped, once
// reported.
inline constexpr uint64_t AX_WORK_BUDGET = 200'000;
// The guest words the host sets to 1: the list is done, the DSP is ready.
inline constexpr uint32_t AX_DSP_DONE_WORD = 0x8061FCC0;
inline constexpr uint32_t AX_DSP_READY_WORD = 0x8061FCD0;

// Buffer order: main L, R, surround; aux A L, R, surround; aux B L, R, surround.
struct AxMixer {
  int32_t buffers[AX_BUFFERS][AX_SAMPLES];
  uint32_t voice_list;  // first voice parameter block of this list; 0 none
  uint32_t voices_this_frame;
  uint64_t frames;
  uint64_t nonzero_frames;
  uint32_t last_voices;
  uint32_t peak_voices;
  uint32_t peak_mix;
  uint32_t last_unknown_command;
  uint32_t unknown_commands;
  uint64_t work;  // of the current list, against AX_WORK_BUDGET
  bool over_budget_reported;
  bool log;
};

// The run's mixer and the mailbox flag (the next mail carries a list
// address), cleared by ax_reset, which also reads the voice-log and dump
// switches (KV_AX_VOICES, KV_AX_DUMP, KV_AX_DUMP_AFTER).
AxMixer& ax_mixer();
void ax_reset(bool log);
bool ax_mailbox_armed();
void ax_set_mailbox_armed(bool armed);

// One mail to the DSP: 0xBABExxxx arms the mailbox; the next mail is run as
// a command list, and the DSP-done word is set. Other mails are ignored.
void ax_mail(Machine* m, uint32_t mail);
void ax_run_command_list(AxMixer& mixer, Machine* m, uint32_t list);

// The decoder state of one voice, loaded from and written back to its
// parameter block.
struct AxDecoder {
  uint16_t running, streamed, loop, format;
  uint32_t loop_address, end_address, current;
  int16_t coefficients[16];
  uint16_t predictor_scale;
  int16_t history1, history2;
  uint16_t loop_predictor_scale;
  int16_t loop_history1, loop_history2;
  uint16_t loop_counter;
};
int16_t ax_decode_sample(AxDecoder& voice);

// The mixer control word as bus enable and ramp bits.
uint16_t ax_bus_bits(uint16_t mixer_control);

// The notify row of DSPSendMailToDSP: r3 is the mail.
void hle_dsp_send_mail(Machine* m);

// The fuzzing entry: the bytes become guest memory from 0x80001000 (at most
// 64 KB) and ARAM from 0 (the same bytes), and the list at 0x80001000 is run
// twice on a small machine of its own. Returns 0.
int ax_fuzz_one(const uint8_t* data, size_t size);
