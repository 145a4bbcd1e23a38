// TYPE, VOL and the drive words: replies that name the machine and its drives.
#include "replies/machine_replies.h"

#include "core/shell.h"
#include "replies/drive_tag.h"

constexpr std::uint8_t first_named_model = 0xF8;

const char* const machine_names[] = {
    "PS/2 Model 80",     // 0xF8
    "PC Convertible",    // 0xF9
    "PS/2 Model 25/30",  // 0xFA
    "PC/XT 256/640Kb",   // 0xFB
    "PC/AT",             // 0xFC
    "PCjr",              // 0xFD
    "Oldest PC/XT",      // 0xFE
    "PC",                // 0xFF
    nullptr,
};

// Older than any machine the BIOS has a byte for.
constexpr const char* unknown_machine_name = "Abacus";

const char* machine_name(std::uint8_t model_byte) {
    if (model_byte < first_named_model) return unknown_machine_name;
    return machine_names[model_byte - first_named_model];
}

void reply_type() {
    put_format("TYPE = IBM %s Compatible.", machine_name(model_byte()));
    new_lines(1);
    say<"(I Bought a MAC)">();
}

void reply_vol() { put_format("Volume in drive%s is ƒJivex"_cp, drive_tag()); }

void reply_drive() {
    say<"Unable to comply.">();
    new_lines(1);
    put_format("Drive %c is not Microsoft Compatible.", shell.line_words[0][0]);
}
