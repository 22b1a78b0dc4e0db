// Writes the default warning sound: a WAV file of 16-bit mono PCM holding two short tones,
// under a second long. Usage: alarmwav OUTPUT.wav
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRate = 22050;
constexpr double kPi = 3.14159265358979323846;

void tone(std::vector<int16_t> &out, double hz, double seconds, double volume)
{
    const int n = int(seconds * kRate);
    const int ramp = kRate / 200; // 5 ms in and out, so the tone starts and ends without a click
    for (int i = 0; i < n; ++i) {
        const double envelope = std::min({1.0, double(i) / ramp, double(n - 1 - i) / ramp});
        out.push_back(int16_t(std::lround(32767 * volume * envelope * std::sin(2 * kPi * hz * i / kRate))));
    }
}

void silence(std::vector<int16_t> &out, double seconds) { out.insert(out.end(), size_t(seconds * kRate), 0); }

void le(std::FILE *f, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        std::fputc(int(v >> (8 * i) & 0xFF), f);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: alarmwav OUTPUT.wav\n");
        return 2;
    }
    std::vector<int16_t> samples;
    tone(samples, 880, 0.18, 0.6);
    silence(samples, 0.07);
    tone(samples, 660, 0.25, 0.6);
    std::FILE *f = std::fopen(argv[1], "wb");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    const uint32_t data = uint32_t(samples.size() * 2);
    std::fwrite("RIFF", 1, 4, f);
    le(f, 36 + data, 4);
    std::fwrite("WAVEfmt ", 1, 8, f);
    le(f, 16, 4);        // format chunk size
    le(f, 1, 2);         // PCM
    le(f, 1, 2);         // mono
    le(f, kRate, 4);
    le(f, kRate * 2, 4); // bytes per second
    le(f, 2, 2);         // block align
    le(f, 16, 2);        // bits per sample
    std::fwrite("data", 1, 4, f);
    le(f, data, 4);
    for (int16_t s : samples)
        le(f, uint16_t(s), 2);
    const bool ok = std::fclose(f) == 0;
    return ok ? 0 : 1;
}
