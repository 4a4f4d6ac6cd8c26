// SoundFont 2 files built in code for the player's tests.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// A SoundFont 2 whose one sample is `sampleBytes` long, a sparse hole in the
// file: it passes as a SoundFont, and FluidSynth allocates and reads all of
// it while it loads, holding its synthesizer's lock.
inline bool WriteSoundFontFixture(const std::string& path, uint32_t sampleBytes) {
    using Bytes = std::vector<uint8_t>;
    Bytes head;
    auto u32 = [](Bytes& b, uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back((uint8_t)(v >> (8 * i)));
    };
    auto u16 = [](Bytes& b, uint32_t v) {
        b.push_back((uint8_t)v);
        b.push_back((uint8_t)(v >> 8));
    };
    auto id = [](Bytes& b, const char* four) { b.insert(b.end(), four, four + 4); };
    auto name = [](Bytes& b, const char* text) {
        char field[20] = {};
        std::snprintf(field, sizeof field, "%s", text);
        b.insert(b.end(), field, field + 20);
    };
    auto chunk = [&](Bytes& b, const char* four, const Bytes& body) {
        id(b, four);
        u32(b, (uint32_t)body.size());
        b.insert(b.end(), body.begin(), body.end());
    };
    Bytes info = {'I', 'N', 'F', 'O'};
    Bytes ifil;
    u16(ifil, 2), u16(ifil, 1);
    chunk(info, "ifil", ifil);
    chunk(info, "isng", Bytes{'E', 'M', 'U', '8', '0', '0', '0', 0});
    chunk(info, "INAM", Bytes{'H', 'u', 'g', 'e', 0, 0});
    Bytes pdta = {'p', 'd', 't', 'a'};
    Bytes phdr;
    for (int i = 0; i < 2; ++i) {
        name(phdr, i ? "EOP" : "Huge");
        u16(phdr, 0), u16(phdr, 0), u16(phdr, (uint32_t)i);  // preset, bank, first bag
        u32(phdr, 0), u32(phdr, 0), u32(phdr, 0);
    }
    chunk(pdta, "phdr", phdr);
    // One zone of one generator (then the terminal records): the preset's
    // names instrument 0, the instrument's sample 0.
    auto zones = [&](const char* bag, const char* mod, const char* gen, uint32_t generator) {
        Bytes bags, gens;
        u16(bags, 0), u16(bags, 0), u16(bags, 1), u16(bags, 0);
        u16(gens, generator), u16(gens, 0), u16(gens, 0), u16(gens, 0);
        chunk(pdta, bag, bags);
        chunk(pdta, mod, Bytes(10, 0));
        chunk(pdta, gen, gens);
    };
    zones("pbag", "pmod", "pgen", 41);
    Bytes inst;
    name(inst, "Huge"), u16(inst, 0), name(inst, "EOI"), u16(inst, 1);
    chunk(pdta, "inst", inst);
    zones("ibag", "imod", "igen", 53);
    Bytes shdr;
    const uint32_t samples = sampleBytes / 2;
    name(shdr, "Huge"), u32(shdr, 0), u32(shdr, samples - 46), u32(shdr, 8), u32(shdr, samples - 54),
        u32(shdr, 44100), shdr.push_back(60), shdr.push_back(0), u16(shdr, 0), u16(shdr, 1);
    name(shdr, "EOS"), shdr.resize(shdr.size() + 26, 0);
    chunk(pdta, "shdr", shdr);
    Bytes infoList, pdtaList;
    chunk(infoList, "LIST", info);
    chunk(pdtaList, "LIST", pdta);
    // RIFF sfbk { LIST INFO, LIST sdta { smpl (the hole) }, LIST pdta }
    const uint32_t sdtaSize = 4 + 8 + sampleBytes;
    const uint32_t riffSize = 4 + (uint32_t)infoList.size() + 8 + sdtaSize + (uint32_t)pdtaList.size();
    id(head, "RIFF"), u32(head, riffSize), id(head, "sfbk");
    head.insert(head.end(), infoList.begin(), infoList.end());
    id(head, "LIST"), u32(head, sdtaSize), id(head, "sdta"), id(head, "smpl"), u32(head, sampleBytes);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    bool ok = std::fwrite(head.data(), 1, head.size(), file) == head.size() &&
              fseeko(file, (off_t)sampleBytes, SEEK_CUR) == 0 &&
              std::fwrite(pdtaList.data(), 1, pdtaList.size(), file) == pdtaList.size();
    return std::fclose(file) == 0 && ok;
}
