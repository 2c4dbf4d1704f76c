// Makes every sound of the game from nothing but arithmetic: the cat voices, the interface
// sounds and the looping title tune. Usage:
//   sfxgen <output folder> <cue sheet.json>...
// Every cue of the sheets names a file; each file is synthesised by the recipe of the same name
// (without ".wav"), normalised to -1 dBFS peak and written as 16-bit WAV at 48 kHz. A file with
// no recipe is an error. Prints the peak and RMS of every file it writes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <numbers>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tools/wav.h"

namespace {

// Renders each sound into a float buffer by arithmetic and writes it out as a WAV file. Small
// generators (Meow, Hiss, Bell, Blip, Vibes and others) each return a Buffer, and the recipes
// layer these with MixInto. Recipes maps a file stem to a recipe, Make runs it, scales the result
// and writes it, and main gathers the file names from the cue sheets. Levels inside a recipe are
// only ratios, since Make scales the finished buffer. The random numbers come from locally seeded
// Noise objects, so the order of draws is part of the sound.
constexpr int kRate = 48000;
constexpr double kTwoPi = 2 * std::numbers::pi;
using Buffer = std::vector<float>;

// Times become sample counts here by rounding to the nearest sample; 0.002 s is 96 samples.
int Frames(double seconds) { return static_cast<int>(std::lround(seconds * kRate)); }
// Equal-tempered pitch: note 69 is 440 Hz and 12 steps double it, so 81 gives 880 Hz. Fractions of
// a note work too.
double MidiHz(double note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

// Deterministic noise, so every build writes the same files.
struct Noise {
    // Must not be zero, because the shifts and XORs below would then yield zero for good. The + 1
    // in the constructor keeps seed 0 usable.
    std::uint32_t state;
    explicit Noise(std::uint32_t seed) : state(seed * 2654435761u + 1) {}
    float operator()() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Maps the 32-bit state to -1..1. Rounding to float lets both ends be reached, so code
        // that turns a draw into an index has to allow for exactly 1.
        return static_cast<float>(state) / 2147483648.0f - 1.0f;
    }
};

// Piecewise-linear curve through (x, y) points; flat beyond the ends.
struct Curve {
    // Must be sorted by ascending x, because the lookup stops at the first point at or beyond x. A
    // single point gives a constant.
    std::vector<std::pair<double, double>> points;
    double operator()(double x) const {
        if (points.empty()) return 0;
        if (x <= points.front().first) return points.front().second;
        for (std::size_t i = 1; i < points.size(); ++i) {
            const auto& [x1, y1] = points[i];
            const auto& [x0, y0] = points[i - 1];
            // Interpolates inside the segment that ends at x1. Between (0.15, 1) and (0.7, 0.85),
            // x = 0.425 lies halfway and gives 0.925.
            if (x <= x1) return x1 > x0 ? y0 + (y1 - y0) * (x - x0) / (x1 - x0) : y1;
        }
        return points.back().second;
    }
};

// Topology-preserving state-variable filter: stable while its cutoff moves every sample, which
// the formant sweeps of the voices need.
struct Svf {
    // The two integrator states carry the filter's memory from sample to sample, so each signal
    // needs an Svf of its own, and a fresh one starts from silence.
    double ic1 = 0, ic2 = 0;
    // The three outputs of the latest Run, overwritten by the next one.
    double low = 0, band = 0, high = 0;
    // Advances the filter by one sample; q must be above zero. The implicit integrator equations
    // are solved in closed form through a1..a3, which is why the coefficients can be recomputed
    // for each sample.
    void Run(double x, double cutoff, double q) {
        // The tangent below grows without bound as the cutoff nears half the sample rate, so the
        // cutoff is held to 20..21600 Hz.
        cutoff = std::clamp(cutoff, 20.0, kRate * 0.45);
        const double g = std::tan(std::numbers::pi * cutoff / kRate);
        const double k = 1 / q;
        const double a1 = 1 / (1 + g * (g + k)), a2 = g * a1, a3 = g * a2;
        const double v3 = x - ic2;
        const double v1 = a1 * ic1 + a2 * v3;
        const double v2 = ic2 + a2 * ic1 + a3 * v3;
        ic1 = 2 * v1 - ic1;
        ic2 = 2 * v2 - ic2;
        low = v2;
        band = v1;
        high = x - k * v1 - v2;
    }
    // Band-pass with unit gain at the centre.
    double Band(double x, double cutoff, double q) {
        // This moves the filter state on, so it is to be called once per sample. The raw band
        // output peaks at q, hence the division: raising q narrows the band without making its
        // centre louder.
        Run(x, cutoff, q);
        return band / q;
    }
};

// Adds a scaled copy of one buffer to another, growing the target with zeros when the copy reaches
// past its end. The start time must not be negative, because it becomes an index. Sums may pass 1,
// which floats hold without clipping.
void MixInto(Buffer& into, const Buffer& what, double atSeconds, double gain = 1) {
    const int at = Frames(atSeconds);
    if (into.size() < what.size() + static_cast<std::size_t>(at)) into.resize(what.size() + at);
    for (std::size_t i = 0; i < what.size(); ++i)
        into[at + i] += static_cast<float>(what[i] * gain);
}

// Filters in place with a q of 0.707, which gives a flat pass band with no peak at the cutoff. A
// second call makes the slope steeper, as Metal does.
void HighPass(Buffer& b, double cutoff) {
    Svf f;
    for (auto& s : b) {
        f.Run(s, cutoff, 0.707);
        s = static_cast<float>(f.high);
    }
}

// Short ramps at both ends so no file starts or stops with a click.
void Edges(Buffer& b, double inSeconds = 0.002, double outSeconds = 0.01) {
    // The ramp is capped at the buffer's length, so a very short buffer gets overlapping ramps and
    // an empty one skips both loops, with no division by zero. The first and last samples end up
    // exactly zero.
    const int in = std::min<int>(Frames(inSeconds), static_cast<int>(b.size()));
    const int out = std::min<int>(Frames(outSeconds), static_cast<int>(b.size()));
    for (int i = 0; i < in; ++i) b[i] *= static_cast<float>(i) / in;
    for (int i = 0; i < out; ++i) b[b.size() - 1 - i] *= static_cast<float>(i) / out;
}

// ---------------------------------------------------------------------------------------------
// Cat voices: a harmonic source with a pitch contour, shaped by three moving formant filters.

struct Formants {
    double f1, f2, f3;
};
// Vowel colours of a small animal's mouth (before the voice's own scale).
constexpr Formants kM{300, 1000, 2500};  // closed lips
constexpr Formants kI{430, 2300, 3300};
constexpr Formants kE{620, 1900, 2900};
constexpr Formants kA{920, 1500, 2700};
constexpr Formants kO{560, 1000, 2600};
constexpr Formants kU{380, 820, 2450};
constexpr Formants kR{520, 1250, 2300};  // growled

// The settings Meow turns into one cry. The curves and vowel keys run over the fraction 0..1 of
// the sound, so changing `seconds` stretches them with it, while the rates in Hz stay in real
// time.
struct Voice {
    double seconds = 0.5;
    Curve pitch;                                      // Hz over time 0..1
    Curve amp;                                        // 0..1 over time 0..1
    std::vector<std::pair<double, Formants>> vowels;  // keyed by time 0..1
    Curve rough{{{0, 0}}};                            // growl depth 0..1 over time 0..1
    // Counted in real time, so a shorter voice flutters fewer times: 32 Hz gives about 26 flutters
    // in 0.82 s but 13 in 0.4 s.
    double roughHz = 26;
    double sub = 0;  // subharmonic (vocal fry) level
    double vibratoHz = 5.5;
    double vibrato = 0.012;  // fraction of the pitch
    double breath = 0.04;
    // Harmonic k is weighted 1 / k^tilt: the second harmonic gets about 0.41 at a tilt of 1.3 and
    // 0.55 at 0.85.
    double tilt = 1.1;    // harmonic roll-off exponent: lower is brighter
    // Multiplies all three formant frequencies and leaves the pitch alone, so a higher value
    // sounds like a smaller animal; 1.15 moves an f1 of 920 Hz to 1058 Hz.
    double scale = 1.15;  // formant scale
    std::uint32_t seed = 1;
};

// Blends the two vowels around x, frequency by frequency, and holds the first and last beyond the
// ends. The list must have at least one key and be in ascending order. In CatNew0, x = 0.375 is
// halfway from kE at 0.2 to kA at 0.55, so f1 is 770 Hz.
Formants VowelAt(const Voice& v, double x) {
    const auto& keys = v.vowels;
    if (x <= keys.front().first) return keys.front().second;
    for (std::size_t i = 1; i < keys.size(); ++i) {
        if (x <= keys[i].first) {
            const double k = (x - keys[i - 1].first) / (keys[i].first - keys[i - 1].first);
            const auto& a = keys[i - 1].second;
            const auto& b = keys[i].second;
            return {a.f1 + (b.f1 - a.f1) * k, a.f2 + (b.f2 - a.f2) * k, a.f3 + (b.f3 - a.f3) * k};
        }
    }
    return keys.back().second;
}

// Builds a harmonic source from the pitch curve, roughens it, adds breath noise and passes the sum
// through three band-passes in parallel, tuned to the current vowel. The voice must last at least
// two samples, because the position is divided by n - 1.
Buffer Meow(const Voice& v) {
    const int n = Frames(v.seconds);
    Buffer out(n);
    Svf f1, f2, f3;
    Noise noise(v.seed);
    Svf jitterFilter;
    double phase = 0, subPhase = 0;
    std::vector<double> weights(64);
    // Indexed by harmonic number, and worked out once here because the power function would be
    // costly for each sample.
    for (int k = 1; k < 64; ++k) weights[k] = 1 / std::pow(k, v.tilt);
    for (int i = 0; i < n; ++i) {
        const double x = static_cast<double>(i) / (n - 1);
        const double t = static_cast<double>(i) / kRate;
        // Noise held below 30 Hz becomes a slow random drift of the pitch, scaled by 0.02 below,
        // so the voice does not sound mechanically steady. This draw and the breath draw share one
        // generator, so swapping them changes the waveform.
        jitterFilter.Run(noise(), 30, 0.707);
        const double f0 = v.pitch(x) * (1 + v.vibrato * std::sin(kTwoPi * v.vibratoHz * t)) *
                          (1 + 0.02 * jitterFilter.low);
        // Phase is summed in cycles because the pitch moves; multiplying the current pitch by the
        // time would make the wave jump. Dropping whole cycles is inaudible, since each harmonic
        // is an integer multiple of the phase.
        phase += f0 / kRate;
        phase -= std::floor(phase);
        // Runs at half the pitch, so the sub term adds a tone one octave below the voice and
        // another at 1.5 times its pitch.
        subPhase += f0 / (2 * kRate);
        subPhase -= std::floor(subPhase);
        double source = 0;
        // Harmonics stop at 11 kHz, well under half the sample rate, so none fold back as false
        // tones. At 700 Hz that leaves 15 of them; at 150 Hz the limit of 63 applies first.
        for (int k = 1; k < 64 && k * f0 < 11000; ++k)
            source += std::sin(kTwoPi * k * phase) * weights[k];
        if (v.sub > 0)
            source += v.sub * (std::sin(kTwoPi * subPhase) + 0.5 * std::sin(kTwoPi * 3 * subPhase));
        const double r = v.rough(x);
        // The factor swings between 1 - r and 1, so a depth of 0.85 dips the source to 0.15 and a
        // depth of 0 leaves it alone. The breath is added afterwards and does not flutter.
        const double growl = 1 - r * (0.5 + 0.5 * std::sin(kTwoPi * v.roughHz * t));
        const double excitation = source * growl + v.breath * 6 * noise();
        const Formants fm = VowelAt(v, x);
        // Higher formants get a smaller weight and a narrower relative band. The filters keep
        // their state while their centres move, which makes the vowels glide without steps.
        const double y = 1.0 * f1.Band(excitation, fm.f1 * v.scale, 4) +
                         0.7 * f2.Band(excitation, fm.f2 * v.scale, 7) +
                         0.35 * f3.Band(excitation, fm.f3 * v.scale, 9);
        out[i] = static_cast<float>(y * v.amp(x));
    }
    // The high-pass clears what lies under the voice. The edge ramps follow it, because filtering
    // after them could leave the ends away from zero.
    HighPass(out, 110);
    Edges(out);
    return out;
}

// Breath forced through the teeth: the hiss of a cat that feels threatened.
Buffer Hiss(double seconds, const Curve& amp, double centre, std::uint32_t seed) {
    const int n = Frames(seconds);
    Buffer out(n);
    Noise noise(seed);
    Svf band, wobble;
    for (int i = 0; i < n; ++i) {
        const double x = static_cast<double>(i) / (n - 1);
        // Noise held below 12 Hz shifts the centre of the band by a fraction of up to about 0.15,
        // so the hiss flutters like breath. Two draws are made per sample, one for the wobble and
        // one for the hiss itself.
        wobble.Run(noise(), 12, 0.707);
        const double c = centre * (1 + 0.15 * wobble.low);
        out[i] = static_cast<float>(band.Band(noise(), c, 1.3) * amp(x));
    }
    HighPass(out, 1800);
    Edges(out, 0.004, 0.02);
    return out;
}

// Amplitude shape: a quick rise, a hold, a fall; times as fractions of the sound.
Curve Shape(double rise, double fallFrom, double floor = 0) {
    // Peaks at 1 when `rise` is reached, sags to 0.85 at `fallFrom`, then falls to zero. The
    // arguments must satisfy 0 < rise < fallFrom < 1 to keep the points in order.
    return Curve{{{0, floor}, {rise, 1}, {fallFrom, 0.85}, {1, 0}}};
}

Buffer CatNew0() {  // a plain friendly "mew"
    Voice v;
    v.seconds = 0.36;
    v.pitch = {{{0, 560}, {0.3, 700}, {0.7, 660}, {1, 520}}};
    v.amp = Shape(0.15, 0.7);
    v.vowels = {{0, kM}, {0.2, kE}, {0.55, kA}, {1, kO}};
    v.seed = 10;
    return Meow(v);
}

Buffer CatNew1() {  // happy, rising "mrrp-meow"
    Voice v;
    v.seconds = 0.42;
    v.pitch = {{{0, 620}, {0.25, 760}, {0.6, 930}, {1, 880}}};
    v.amp = Shape(0.1, 0.75);
    v.vowels = {{0, kM}, {0.15, kI}, {0.5, kE}, {0.85, kA}, {1, kO}};
    // The roll is confined to the start: full depth until 15% of the sound and gone by 22%, about
    // 92 ms in. Curve then holds the last value, 0, to the end.
    v.rough = {{{0, 0.6}, {0.15, 0.6}, {0.22, 0}}};
    v.roughHz = 30;
    v.tilt = 0.95;
    v.scale = 1.22;
    v.seed = 11;
    return Meow(v);
}

Buffer CatNew2Long() {  // a long, singing "meeeoooow"
    Voice v;
    v.seconds = 1.05;
    v.pitch = {{{0, 480}, {0.2, 700}, {0.55, 760}, {0.8, 620}, {1, 430}}};
    v.amp = Shape(0.08, 0.8);
    v.vowels = {{0, kM}, {0.12, kI}, {0.35, kE}, {0.6, kA}, {0.85, kO}, {1, kU}};
    v.vibrato = 0.02;
    v.vibratoHz = 6;
    v.seed = 12;
    return Meow(v);
}

Buffer CatNew3Sad() {  // a falling, disappointed "meow"
    Voice v;
    v.seconds = 0.72;
    v.pitch = {{{0, 720}, {0.3, 660}, {0.7, 500}, {1, 410}}};
    v.amp = Shape(0.12, 0.6);
    v.vowels = {{0, kI}, {0.3, kE}, {0.6, kA}, {1, kU}};
    v.vibrato = 0.025;
    v.vibratoHz = 4.5;
    v.tilt = 1.3;
    v.breath = 0.07;
    v.seed = 13;
    return Meow(v);
}

Buffer CatNew4Sad() {  // a low, sorry "mew-ooo"
    Voice v;
    v.seconds = 0.8;
    v.pitch = {{{0, 560}, {0.35, 520}, {1, 340}}};
    v.amp = Shape(0.15, 0.55);
    v.vowels = {{0, kM}, {0.25, kE}, {0.5, kO}, {1, kU}};
    v.vibrato = 0.03;
    v.vibratoHz = 4;
    v.tilt = 1.4;
    v.scale = 1.05;
    v.seed = 14;
    return Meow(v);
}

Buffer CatNew5Sad() {  // a pleading kitten
    Voice v;
    v.seconds = 0.6;
    v.pitch = {{{0, 950}, {0.3, 1000}, {0.75, 760}, {1, 620}}};
    v.amp = Shape(0.1, 0.65);
    v.vowels = {{0, kI}, {0.4, kE}, {0.8, kO}, {1, kU}};
    v.vibrato = 0.03;
    v.vibratoHz = 7;
    // The highest formant scale of the recipes, which together with a pitch near 1000 Hz gives the
    // smallest voice.
    v.scale = 1.35;
    v.breath = 0.06;
    v.seed = 15;
    return Meow(v);
}

Voice Growl(double seconds, double from, double to, std::uint32_t seed) {
    Voice g;
    g.seconds = seconds;
    g.pitch = {{{0, from}, {1, to}}};
    g.amp = Shape(0.1, 0.7);
    g.vowels = {{0, kR}, {1, kM}};
    g.rough = {{{0, 0.85}}};
    g.roughHz = 24;
    g.sub = 0.6;
    g.tilt = 1.0;
    g.scale = 1.0;
    g.seed = seed;
    return g;
}

Buffer CatNew6Ikaku() {  // a hiss with a growl underneath
    Buffer out = Hiss(0.62, {{{0, 0}, {0.06, 1}, {0.5, 0.8}, {1, 0}}}, 4200, 16);
    // The growl runs from 0.03 to 0.58 s, inside the 0.62 s hiss, so the hiss sets the length.
    MixInto(out, Meow(Growl(0.55, 150, 130, 17)), 0.03, 0.4);
    return out;
}

Buffer CatNew7Ikaku() {  // a spit, then a long hiss
    Buffer out = Hiss(0.08, {{{0, 0}, {0.1, 1}, {1, 0}}}, 2600, 18);
    // Starting at 0.1 s leaves 20 ms of silence after the 0.08 s spit, which separates the two.
    // The buffer grows to 0.7 s here.
    MixInto(out, Hiss(0.6, {{{0, 0}, {0.1, 1}, {0.6, 0.7}, {1, 0}}}, 5000, 19), 0.1, 0.8);
    MixInto(out, Meow(Growl(0.5, 170, 140, 20)), 0.12, 0.3);
    return out;
}

Voice Yowl(double seconds, std::uint32_t seed) {  // an angry "mrraaow"
    Voice v;
    v.seconds = seconds;
    v.pitch = {{{0, 340}, {0.35, 520}, {0.7, 560}, {1, 420}}};
    v.amp = Shape(0.08, 0.75);
    v.vowels = {{0, kR}, {0.3, kE}, {0.6, kA}, {1, kO}};
    v.rough = {{{0, 0.8}, {0.35, 0.35}, {0.8, 0.5}}};
    v.roughHz = 32;
    v.sub = 0.35;
    v.tilt = 0.9;
    v.scale = 1.05;
    v.seed = seed;
    return v;
}

Buffer CatNew8Angry() { return Meow(Yowl(0.82, 21)); }

// Keeps Yowl's vowels and growl curve, squeezed into 0.4 s because they run over fractions of the
// sound, and replaces only the pitch contour.
Buffer CatNew8AngryTrim() {
    Voice v = Yowl(0.4, 22);
    v.pitch = {{{0, 380}, {0.4, 560}, {1, 470}}};
    return Meow(v);
}

Buffer CatNew9Angry2Trim() {  // a short snarl, higher and rougher
    Voice v;
    v.seconds = 0.45;
    v.pitch = {{{0, 520}, {0.3, 680}, {1, 500}}};
    v.amp = Shape(0.06, 0.7);
    v.vowels = {{0, kR}, {0.35, kA}, {1, kR}};
    v.rough = {{{0, 1}, {0.3, 0.5}, {1, 0.8}}};
    v.roughHz = 38;
    v.sub = 0.5;
    v.tilt = 0.85;
    v.seed = 23;
    Buffer out = Meow(v);
    // Placed so that the 0.2 s hiss ends together with the 0.45 s voice, and kept faint as a
    // breathy tail.
    MixInto(out, Hiss(0.2, {{{0, 0}, {0.2, 1}, {1, 0}}}, 4800, 24), 0.25, 0.15);
    return out;
}

Voice Trill(double seconds, double from, double to, std::uint32_t seed) {  // a rolled "brrrp!"
    Voice v;
    v.seconds = seconds;
    // Half of the pitch change takes the first 60% of the time and the other half the last 40%, so
    // the trill speeds up at its end. From 520 to 880 Hz it passes 700 Hz at 0.6.
    v.pitch = {{{0, from}, {0.6, (from + to) / 2}, {1, to}}};
    v.amp = Curve{{{0, 0}, {0.08, 0.8}, {0.6, 0.9}, {0.8, 1}, {1, 0}}};
    v.vowels = {{0, kM}, {0.55, kU}, {0.8, kE}, {1, kI}};
    // The roll is gone by 0.7, before the loudest point at 0.8, so the sound closes on a clear
    // tone.
    v.rough = {{{0, 0.9}, {0.55, 0.9}, {0.7, 0}}};
    v.roughHz = 27;
    v.tilt = 1.0;
    v.scale = 1.2;
    v.seed = seed;
    return v;
}

Buffer CatMerge1() { return Meow(Trill(0.36, 520, 880, 25)); }

Buffer CatMerge2() {  // two chirps: "mrr-ip!"
    Voice v;
    v.seconds = 0.42;
    v.pitch = {{{0, 600}, {0.42, 640}, {0.5, 900}, {1, 1020}}};
    // The dip to 0.15 at 0.46 splits one continuous voice into two chirps. The pitch leaps from
    // 640 to 900 Hz around the same moment, mostly hidden by the dip.
    v.amp = Curve{{{0, 0}, {0.08, 0.9}, {0.38, 0.8}, {0.46, 0.15}, {0.55, 1}, {0.85, 0.8}, {1, 0}}};
    v.vowels = {{0, kM}, {0.35, kO}, {0.5, kM}, {0.7, kI}, {1, kE}};
    v.rough = {{{0, 0.7}, {0.35, 0.7}, {0.45, 0}}};
    v.roughHz = 30;
    v.scale = 1.25;
    v.seed = 26;
    return Meow(v);
}

// A small bell: frequency-modulated sine with a decaying modulation index.
Buffer Bell(double hz, double seconds, double decay, double ratio = 3.5, double index = 2.5) {
    const int n = Frames(seconds);
    Buffer out(n);
    for (int i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double env = std::exp(-t / decay);
        // The modulation fades 2.5 times faster than the loudness, so the strike is bright and the
        // ring nearly a pure sine. A ratio of 3.5 gives clangorous overtones; 1.0 gives harmonic
        // ones, closer to a plucked string.
        const double mod = index * std::exp(-t / (decay * 0.4)) * std::sin(kTwoPi * hz * ratio * t);
        out[i] = static_cast<float>(std::sin(kTwoPi * hz * t + mod) * env);
    }
    Edges(out, 0.001, 0.01);
    return out;
}

Buffer CatMerge1Custom() {  // four or more at once: two happy trills over a sparkle
    Buffer out = Meow(Trill(0.36, 540, 900, 27));
    // Starts 60 ms before the first trill ends, so the two overlap. The bells climb a major chord,
    // and the last one, from 0.33 to 0.93 s, sets the length.
    MixInto(out, Meow(Trill(0.4, 640, 1080, 28)), 0.3);
    const double notes[] = {84, 88, 91, 96, 100};
    for (int i = 0; i < 5; ++i)
        MixInto(out, Bell(MidiHz(notes[i]), 0.6, 0.25), 0.05 + 0.07 * i, 0.12);
    return out;
}

// Starts from the Growl settings and overrides them, so the assignments must come after that call.
// Opening from closed lips and returning to them gives the hum.
Buffer CatNomatch1() {  // a low grumble "mrrrm"
    Voice v = Growl(0.55, 235, 200, 29);
    v.vowels = {{0, kM}, {0.4, kO}, {1, kM}};
    v.rough = {{{0, 0.7}}};
    v.roughHz = 22;
    v.sub = 0.4;
    v.scale = 1.1;
    return Meow(v);
}

Buffer CatNomatch2() {  // a short, huffy "hmph-rrr"
    Voice v = Growl(0.45, 270, 175, 30);
    v.vowels = {{0, kU}, {0.4, kR}, {1, kM}};
    // Two humps, at 0.05 and 0.45, make the two syllables; the roughness reaches its full depth as
    // the second one begins.
    v.amp = Curve{{{0, 0}, {0.05, 1}, {0.3, 0.6}, {0.45, 0.85}, {1, 0}}};
    v.rough = {{{0, 0.3}, {0.35, 0.8}}};
    v.roughHz = 18;
    v.breath = 0.1;
    v.scale = 1.1;
    return Meow(v);
}

// ---------------------------------------------------------------------------------------------
// Interface sounds.

// A sine whose pitch glides from `from` to `to` over `glide` seconds, with an exponential decay.
Buffer Blip(double from, double to, double glide, double seconds, double decay,
            double harmonic2 = 0) {
    const int n = Frames(seconds);
    Buffer out(n);
    double phase = 0;
    for (int i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double k = std::min(1.0, t / glide);
        // Glides by equal ratios, which the ear hears as an even slide: from 260 to 720 Hz the
        // halfway pitch is about 433 Hz. Both pitches and `glide` must be above zero; equal
        // pitches give a steady tone.
        const double hz = from * std::pow(to / from, k);
        // The phase is summed because the pitch changes from sample to sample; the wave would jump
        // if it were computed from the current pitch and the time alone.
        phase += hz / kRate;
        const double env = std::min(1.0, t / 0.002) * std::exp(-t / decay);
        out[i] = static_cast<float>(
            (std::sin(kTwoPi * phase) + harmonic2 * std::sin(2 * kTwoPi * phase)) * env);
    }
    Edges(out, 0.001, 0.005);
    return out;
}

// Strikes a band-pass with 3 ms of noise and lets it ring, so `centre` sets the colour and `q` the
// length of the ring.
Buffer Tick(double centre, double q, double decay, double seconds, std::uint32_t seed) {
    const int n = Frames(seconds);
    Buffer out(n);
    Noise noise(seed);
    Svf f;
    for (int i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double burst = t < 0.003 ? noise() : 0;
        // Multiplying by q undoes the level correction in Band, so a sharper resonance also comes
        // out louder. The exponential shortens the ring further.
        out[i] = static_cast<float>(f.Band(burst, centre, q) * q * std::exp(-t / decay));
    }
    return out;
}

// A soft square-ish tone (odd harmonics) with a quick decay.
Buffer Tone(double hz, double seconds, double decay) {
    const int n = Frames(seconds);
    Buffer out(n);
    for (int i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double p = kTwoPi * hz * t;
        const double env = std::min(1.0, t / 0.003) * std::exp(-t / decay);
        out[i] =
            static_cast<float>((std::sin(p) + std::sin(3 * p) / 6 + std::sin(5 * p) / 20) * env);
    }
    Edges(out, 0.001, 0.008);
    return out;
}

Buffer SeClick1() {  // confirm: a bright wooden tock
    Buffer out = Blip(1500, 1100, 0.02, 0.12, 0.03, 0.2);
    MixInto(out, Tick(4500, 3, 0.004, 0.02, 40), 0, 0.5);
    return out;
}

Buffer SeClick2() {  // in play: a round "bloop"
    Buffer out = Blip(260, 720, 0.06, 0.16, 0.05, 0.15);
    MixInto(out, Tick(2000, 2, 0.003, 0.02, 41), 0, 0.25);
    return out;
}

Buffer SeDecideB() {  // selection move: a light tick
    Buffer out = Blip(2300, 2100, 0.01, 0.07, 0.014);
    MixInto(out, Tick(6000, 4, 0.002, 0.01, 42), 0, 0.3);
    return out;
}

Buffer SeCancelA() {  // closing: two falling notes
    Buffer out = Tone(MidiHz(76), 0.12, 0.05);
    // The second note, seven semitones lower, enters at 75 ms while the first, 120 ms long, is
    // still fading, so the two join.
    MixInto(out, Tone(MidiHz(69), 0.18, 0.07), 0.075);
    return out;
}

Buffer SeSystemDecide() {  // two rising notes
    // Start and end pitch are the same, so there is no glide; the 0.01 only has to be above zero.
    Buffer out = Blip(MidiHz(84), MidiHz(84), 0.01, 0.12, 0.06, 0.3);
    MixInto(out, Blip(MidiHz(91), MidiHz(91), 0.01, 0.22, 0.08, 0.3), 0.065);
    return out;
}

Buffer SeDecide1() {  // a firm decision: plucked fifth and a click
    Buffer out = Bell(MidiHz(76), 0.35, 0.12, 1.0, 1.8);
    MixInto(out, Bell(MidiHz(83), 0.35, 0.12, 1.0, 1.8), 0, 0.7);
    MixInto(out, Tick(3500, 3, 0.005, 0.02, 43), 0, 0.4);
    return out;
}

Buffer SeParticle() {  // sparkling chime
    const double notes[] = {84, 88, 91, 93, 96, 100, 103};
    Buffer out;
    for (int i = 0; i < 7; ++i)
        MixInto(out, Bell(MidiHz(notes[i]), 0.9, 0.3, 3.5, 1.5), 0.055 * i, 0.5 - 0.04 * i);
    // At 1.3 s this layer outlasts the last bell, which ends at 1.23 s, and so sets the length of
    // the file.
    Buffer shimmer(Frames(1.3));
    Noise noise(44);
    Svf f;
    for (std::size_t i = 0; i < shimmer.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        shimmer[i] = static_cast<float>(f.Band(noise(), 9000, 2) * std::exp(-t / 0.35) *
                                        std::min(1.0, t / 0.05));
    }
    MixInto(out, shimmer, 0, 0.15);
    Edges(out);
    return out;
}

Buffer SeScreenshot() {  // shutter: click, whir, clack
    // Full-bodied enough to be heard at the effects' default step next to the clicks.
    Buffer out = Tick(3200, 8, 0.02, 0.08, 45);
    Buffer whir(Frames(0.12));
    Noise noise(46);
    Svf f;
    for (std::size_t i = 0; i < whir.size(); ++i) {
        const double x = static_cast<double>(i) / whir.size();
        // Half a sine wave as envelope, so the whir swells and dies away with no edge of its own.
        whir[i] = static_cast<float>(f.Band(noise(), 1200, 2) * std::sin(std::numbers::pi * x));
    }
    MixInto(out, whir, 0.012, 2.5);
    MixInto(out, Tick(2100, 8, 0.025, 0.1, 47), 0.09, 0.9);
    Edges(out);
    return out;
}

// Vibraphone-like bar: partials at 1, 4 and 10 times the pitch, slow motor tremolo.
Buffer Vibes(double hz, double seconds, double hold, double tremoloPhase = 0) {
    const int n = Frames(seconds);
    Buffer out(n);
    for (int i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double damp = t > hold ? std::exp(-(t - hold) / 0.12) : 1;
        // Swings the level between 0.78 and 1 at 5.5 Hz. The phase is in radians and lets
        // simultaneous notes pulse out of step.
        const double tremolo = 1 - 0.22 * (0.5 + 0.5 * std::sin(kTwoPi * 5.5 * t + tremoloPhase));
        const double y = std::sin(kTwoPi * hz * t) * std::exp(-t / 1.6) +
                         0.25 * std::sin(kTwoPi * hz * 4 * t) * std::exp(-t / 0.3) +
                         0.06 * std::sin(kTwoPi * hz * 10 * t) * std::exp(-t / 0.06);
        out[i] = static_cast<float>(y * damp * tremolo * std::min(1.0, t / 0.002));
    }
    Edges(out, 0.001, 0.02);
    return out;
}

Buffer SeWin() {  // a happy jingle: arpeggio up, then a shimmering chord
    Buffer out;
    const double run[] = {72, 76, 79, 84};
    for (int i = 0; i < 4; ++i) MixInto(out, Vibes(MidiHz(run[i]), 0.5, 0.2), 0.09 * i, 0.6);
    // The note number doubles as tremolo phase, so the four notes do not pulse together, which
    // makes the chord shimmer.
    for (double note : {84.0, 88.0, 91.0, 96.0})
        MixInto(out, Vibes(MidiHz(note), 1.3, 1.0, note), 0.4, 0.35);
    Edges(out);
    return out;
}

// ---------------------------------------------------------------------------------------------
// The title tune: a jazz blues in F, two choruses, swung, seamless when looped.

constexpr double kBpm = 144;
constexpr double kBeat = 60.0 / kBpm;  // 20000 frames exactly
constexpr int kBars = 24;

// One chord of the tune: pitch classes and intervals for the bass, which finds its own octave, and
// fixed notes for the comping.
struct Chord {
    int root;                  // pitch class, 0 = C
    std::vector<int> tones;    // intervals of the walking bass above the root
    std::vector<int> voicing;  // MIDI notes of the comping voice
};

// Built once and left unchanged, so TitleTune can keep pointers to its entries and compare them to
// tell whether two beats share a chord.
const std::map<std::string, Chord>& Chords() {
    static const std::map<std::string, Chord> chords = {
        {"F7", {5, {0, 4, 7, 9, 10, 2}, {63, 67, 69, 74}}},
        {"Bb7", {10, {0, 4, 7, 9, 10, 2}, {62, 67, 68, 72}}},
        {"Cm7", {0, {0, 3, 7, 10, 2, 5}, {63, 67, 70, 74}}},
        {"Bdim7", {11, {0, 3, 6, 9}, {62, 65, 68, 71}}},
        {"D7", {2, {0, 4, 7, 9, 10, 2}, {60, 64, 66, 71}}},
        {"Gm7", {7, {0, 3, 7, 10, 2, 5}, {58, 62, 65, 69}}},
        {"C7", {0, {0, 4, 7, 9, 10, 2}, {58, 62, 64, 69}}},
    };
    return chords;
}

// Chords of one chorus, bar by bar; two names share the bar.
const std::vector<std::vector<std::string>> kChorus = {
    {"F7"}, {"Bb7"}, {"F7"},  {"Cm7", "F7"}, {"Bb7"},      {"Bdim7"},
    {"F7"}, {"D7"},  {"Gm7"}, {"C7"},        {"F7", "D7"}, {"Gm7", "C7"},
};

// The tune, one string a bar: note names with octave and a length in swung eighths, "r" rests.
const std::vector<std::string> kMelody = {
    // the theme
    "r:1 C5:1 D5:1 F5:1 Eb5:2 C5:2",
    "D5:1 Ab4:3 r:4",
    "r:1 C5:1 D5:1 F5:1 Eb5:2 C5:2",
    "Bb4:1 A4:3 r:2 C5:1 Eb5:1",
    "r:1 F5:1 Ab5:1 F5:1 D5:2 Bb4:2",
    "D5:2 F5:1 Ab5:3 r:2",
    "G5:1 F5:1 r:1 C5:1 D5:1 F5:3",
    "F#5:2 Eb5:1 D5:1 C5:2 A4:2",
    "Bb4:1 D5:1 F5:2 r:1 D5:1 F5:2",
    "E5:2 G5:1 Bb5:1 A5:2 G5:2",
    "A5:3 r:1 F#5:2 D5:2",
    "G5:2 F5:1 D5:1 E5:2 C5:2",
    // the answer
    "F5:1 Ab5:1 A5:2 C6:1 A5:1 F5:2",
    "Ab5:2 F5:1 D5:1 Bb4:4",
    "r:2 C5:1 Eb5:1 E5:1 F5:1 A5:2",
    "G5:2 Eb5:2 A5:1 G5:1 F5:1 Eb5:1",
    "D5:3 F5:1 Ab5:2 G5:1 F5:1",
    "F5:2 D5:1 B4:1 Ab4:2 B4:2",
    "C5:3 A4:1 C5:1 D5:1 F5:2",
    "F#5:1 A5:1 C6:2 A5:1 F#5:1 D5:2",
    "Bb5:3 A5:1 G5:1 F5:1 D5:2",
    "E5:1 G5:1 Bb5:1 C6:1 Bb5:2 G5:2",
    "F5:4 r:1 A5:1 F#5:1 D5:1",
    "Bb4:1 D5:1 G5:2 E5:1 C5:1 Bb4:2",
};

// Reads a letter, an optional # or b, and an octave, with C4 as 60: "Bb4" is 11 - 1 + 60 = 70 and
// "F#5" is 78. An unknown letter or a missing octave throws, so the caller must filter out rests
// first.
int NoteNumber(const std::string& name) {
    static const std::map<char, int> steps = {{'C', 0}, {'D', 2}, {'E', 4}, {'F', 5},
                                              {'G', 7}, {'A', 9}, {'B', 11}};
    std::size_t i = 1;
    int pc = steps.at(name[0]);
    if (name[i] == '#') ++pc, ++i;
    if (name[i] == 'b') --pc, ++i;
    return pc + 12 * (std::stoi(name.substr(i)) + 1);
}

// Time of a swung eighth inside the tune: the off-beat eighth falls two thirds into the beat.
double EighthTime(int bar, int eighth) {
    // The integer division finds the beat and the remainder picks its off-beat half. Bar 0, eighth
    // 3 falls 1 2/3 beats in, at about 0.694 s.
    return (bar * 4 + eighth / 2) * kBeat + (eighth % 2 ? kBeat * 2 / 3 : 0);
}

Buffer Bass(double hz, double hold) {
    const double seconds = hold + 0.2;
    const int n = Frames(seconds);
    Buffer out(n);
    double weight[8];
    for (int k = 1; k <= 7; ++k) weight[k] = 1 / std::pow(k, 1.4);
    double phase = 0;
    for (int i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kRate;
        // Each note starts 1.2% sharp and settles within a few hundredths of a second, like a
        // plucked string.
        phase += hz * (1 + 0.012 * std::exp(-t / 0.015)) / kRate;
        double y = 0;
        for (int k = 1; k <= 7; ++k)
            y +=
                std::sin(kTwoPi * k * phase) * weight[k] * std::exp(-t * (1 + 0.7 * (k - 1)) / 0.9);
        // Once the hold is over the string is stopped quickly; the extra 0.2 s of buffer is room
        // for this fade.
        const double damp = t > hold ? std::exp(-(t - hold) / 0.035) : 1;
        out[i] = static_cast<float>(y * damp * std::min(1.0, t / 0.004));
    }
    Edges(out, 0.001, 0.01);
    return out;
}

// Six detuned square waves through a high-pass: the metallic body of cymbals.
Buffer Metal(double seconds, double decay, double highPass, std::uint32_t seed, double noiseMix) {
    static const double partials[] = {205.3, 304.4, 369.6, 522.7, 540.0, 800.0};
    const int n = Frames(seconds);
    Buffer out(n);
    Noise noise(seed);
    for (int i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kRate;
        double y = 0;
        // Taking only the sign of each sine gives square waves. Their pitches are not harmonically
        // related, so the sum has no clear note.
        for (double p : partials) y += std::sin(kTwoPi * p * 2.7 * t) > 0 ? 1 : -1;
        y = y / 6 + noiseMix * noise();
        out[i] = static_cast<float>(y * std::exp(-t / decay) * std::min(1.0, t / 0.0008));
    }
    HighPass(out, highPass);
    HighPass(out, highPass);
    Edges(out, 0.0005, 0.02);
    return out;
}

// The modulator runs at the note's own pitch, which keeps the overtones harmonic. Its index falls
// from 1.85 to 0.25, so the attack is bright and the sustain mellow, and the brief seventh partial
// adds the tick of the hammer.
Buffer EPiano(double hz, double hold) {
    const double seconds = hold + 0.15;
    const int n = Frames(seconds);
    Buffer out(n);
    for (int i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double index = 1.6 * std::exp(-t / 0.12) + 0.25;
        const double y =
            std::sin(kTwoPi * hz * t + index * std::sin(kTwoPi * hz * t)) * std::exp(-t / 1.1) +
            0.05 * std::sin(kTwoPi * hz * 7 * t) * std::exp(-t / 0.04);
        const double damp = t > hold ? std::exp(-(t - hold) / 0.05) : 1;
        out[i] = static_cast<float>(y * damp * std::min(1.0, t / 0.003));
    }
    Edges(out, 0.001, 0.01);
    return out;
}

// Notes may start a little before the loop's first beat, so everything sits `kLead` late in the
// buffers and is moved back when the loop is folded.
constexpr double kLead = 0.1;

// A pair of tracks that voices are panned into. Start times may be as early as -kLead, because Add
// shifts them before MixInto turns them into an index.
struct Stereo {
    Buffer left, right;
    void Add(const Buffer& b, double at, double gain, double pan) {  // pan -1 left .. 1 right
        // Constant-power panning: the squares of the two gains sum to 1, so a voice is equally
        // loud anywhere. The centre gives each side 0.707, and a pan of 0.35 gives about 0.49 left
        // and 0.87 right.
        const double angle = (pan + 1) * std::numbers::pi / 4;
        MixInto(left, b, at + kLead, gain * std::cos(angle));
        MixInto(right, b, at + kLead, gain * std::sin(angle));
    }
};

// A small Schroeder room: four damped combs and two all-passes per side.
Buffer Room(const Buffer& in, int spread) {
    const int combs[] = {1687 + spread, 1753 + spread, 1617 + spread, 1543 + spread};
    const int passes[] = {244 + spread, 603 + spread};
    Buffer out(in.size(), 0);
    for (int d : combs) {
        std::vector<float> line(d, 0);
        float low = 0;
        for (std::size_t i = 0; i < in.size(); ++i) {
            // The line is a ring buffer: before it is overwritten, the slot holds what was stored
            // d samples ago.
            float& slot = line[i % d];
            const float y = slot;
            // The low-pass in the feedback path makes echoes duller on each pass. Its gain does
            // not exceed 1, so the loop gain stays at or below 0.8 and the echoes die out.
            low = y * 0.7f + low * 0.3f;
            slot = in[i] + low * 0.8f;
            out[i] += y / 4;
        }
    }
    for (int d : passes) {
        std::vector<float> line(d, 0);
        for (std::size_t i = 0; i < out.size(); ++i) {
            float& slot = line[i % d];
            const float delayed = slot;
            const float x = out[i];
            slot = x + delayed * 0.5f;
            out[i] = delayed - x * 0.5f;
        }
    }
    return out;
}

std::vector<std::string> Split(const std::string& s) {
    std::vector<std::string> parts;
    std::istringstream in(s);
    for (std::string p; in >> p;) parts.push_back(p);
    return parts;
}

// Renders bass, drums, chords and melody one after another into a dry mix and a reverb send, then
// folds the result into a loop of 40 s, interleaved left and right. The parts share the timing
// generator, so an extra nudge in one shifts all that follow.
std::vector<float> TitleTune() {
    const double loopSeconds = kBars * 4 * kBeat;
    const double tail = 4;
    Stereo dry, send;
    Noise human(50);
    // A random offset of up to `amount` seconds either way, so the parts do not hit in
    // machine-like unison. It must stay below kLead for events on the first beat.
    auto nudge = [&](double amount) { return amount * human(); };

    // Chord of every beat, for the bass walk.
    std::vector<const Chord*> beatChord;
    std::vector<bool> chordStarts;
    for (int bar = 0; bar < kBars; ++bar) {
        const auto& names = kChorus[bar % 12];
        for (int b = 0; b < 4; ++b) {
            // In a two-chord bar, beats 0 and 1 take the first chord, beats 2 and 3 the second.
            const std::size_t which = names.size() == 1 ? 0 : b / 2;
            beatChord.push_back(&Chords().at(names[which]));
            chordStarts.push_back(b == 0 || (names.size() == 2 && b == 2));
        }
    }

    // Walking bass: root on the chord's first beat, chord tones between, and a half-step
    // approach into the next chord's root on the last beat before it.
    Noise walk(51);
    // The reference from which the first bass note is chosen; it puts the line in the middle of
    // its range.
    int previous = 41;
    const int beats = static_cast<int>(beatChord.size());
    for (int i = 0; i < beats; ++i) {
        const Chord& c = *beatChord[i];
        // Wraps round, so the last beat of the tune leads into the chord of its first beat and the
        // bass joins across the loop.
        const int next = (i + 1) % beats;
        auto nearest = [&](int pc) {
            int best = 0;
            // Searches nearly two octaves, so each pitch class occurs at least once, and 0 can
            // stand for none found yet. From 41, pitch class 10 offers 34 and 46, and 46 wins by
            // five semitones to seven. On a tie the lower note stays.
            for (int n = 28; n <= 50; ++n)
                if (n % 12 == pc &&
                    (best == 0 || std::abs(n - previous) < std::abs(best - previous)))
                    best = n;
            return best;
        };
        int note;
        if (chordStarts[i]) {
            note = nearest(c.root);
        } else if (chordStarts[next] && beatChord[next] != beatChord[i]) {
            const int target = nearest(beatChord[next]->root);
            // One semitone above or below the coming root, chosen at random. The next beat looks
            // for the root nearest to this note, so it resolves to that same target.
            note = target + (walk() > 0 ? 1 : -1);
        } else if (chordStarts[next]) {  // same chord again next bar: step by a scale tone
            note = nearest((c.root + c.tones[5 % c.tones.size()]) % 12);
        } else {
            // Gives 1, 2 or 3, which leaves out the root at index 0; 2.99 instead of 3 keeps a
            // draw of exactly 1 from giving 4. A draw of 0.2 gives 2, which over F7 is the fifth,
            // C.
            const int pick = 1 + static_cast<int>((walk() * 0.5 + 0.5) * 2.99);
            note =
                nearest((c.root + c.tones[static_cast<std::size_t>(pick) % c.tones.size()]) % 12);
        }
        // Keeps the line moving: a repeated note shifts two semitones toward the middle of the
        // range, so 41 after 41 becomes 39 and 36 after 36 becomes 38.
        if (note == previous) note += note > 38 ? -2 : 2;
        previous = note;
        const double at = i * kBeat + nudge(0.004);
        dry.Add(Bass(MidiHz(note), kBeat * 0.92), at, 0.55 * (i % 2 ? 0.9 : 1), 0);
        send.Add(Bass(MidiHz(note), kBeat * 0.92), at, 0.03, 0);
    }

    // Drums: ride on every beat with the swung skip before 2 and 4, hi-hat foot on 2 and 4,
    // a brush sweep under the back beat.
    Noise brushNoise(52);
    // Four variants of each cymbal are rendered once and rotated, so neighbouring strokes differ
    // without a new rendering for each beat.
    std::vector<Buffer> rides, hats;
    for (std::uint32_t k = 0; k < 4; ++k) {
        rides.push_back(Metal(1.2, 0.45, 5500, 60 + k, 0.35));
        hats.push_back(Metal(0.08, 0.025, 7000, 70 + k, 0.5));
    }
    for (int bar = 0; bar < kBars; ++bar) {
        for (int b = 0; b < 4; ++b) {
            const double at = (bar * 4 + b) * kBeat;
            const double accent = b % 2 ? 1.0 : 0.8;
            const Buffer& ride = rides[static_cast<std::size_t>(bar + b) % rides.size()];
            dry.Add(ride, at + nudge(0.003), 0.2 * accent, 0.35);
            send.Add(ride, at, 0.04, 0.35);
            if (b % 2 == 0) dry.Add(ride, at + kBeat * 2 / 3 + nudge(0.003), 0.13, 0.35);
            if (b % 2 == 1) {
                dry.Add(hats[static_cast<std::size_t>(bar) % hats.size()], at, 0.12, -0.25);
                Buffer brush(Frames(0.25));
                Svf f;
                for (std::size_t i = 0; i < brush.size(); ++i) {
                    const double t = static_cast<double>(i) / kRate;
                    brush[i] = static_cast<float>(f.Band(brushNoise(), 2800, 0.8) *
                                                  std::min(1.0, t / 0.03) * std::exp(-t / 0.07));
                }
                // Starts 20 ms early because the sweep needs 30 ms to swell, which puts its peak
                // close to the beat. It falls only on beats 2 and 4, so the time cannot go
                // negative.
                dry.Add(brush, at - 0.02, 0.1, -0.1);
            }
        }
    }

    // Comping: short chords on the one and the swung "and" of two (two-chord bars: on each
    // half), a little pushed or laid back.
    const std::vector<std::vector<std::pair<int, double>>> rhythms = {
        {{0, 2}, {3, 1}}, {{1, 1}, {4, 2}}, {{0, 1}, {3, 1}, {6, 1}}, {{2, 1}, {5, 2}}};
    for (int bar = 0; bar < kBars; ++bar) {
        const auto& names = kChorus[bar % 12];
        std::vector<std::pair<int, double>> hits;
        if (names.size() == 2)
            hits = {{0, 2}, {4, 2}};
        else
            hits = rhythms[static_cast<std::size_t>(bar) % rhythms.size()];
        for (const auto& [eighth, length] : hits) {
            // In a two-chord bar the second chord takes over from eighth 4, the middle of the bar.
            const Chord& c = Chords().at(names[names.size() == 2 && eighth >= 4 ? 1 : 0]);
            const double at = EighthTime(bar, eighth) + nudge(0.006);
            for (std::size_t k = 0; k < c.voicing.size(); ++k) {
                const Buffer key = EPiano(MidiHz(c.voicing[k]), length * kBeat / 2 * 0.8);
                // Each note of the chord enters 4 ms after the one before, so four notes spread
                // over 12 ms like fingers on a keyboard.
                dry.Add(key, at + 0.004 * k, 0.075, -0.3);
                send.Add(key, at, 0.04, -0.3);
            }
        }
    }

    // The tune on vibes.
    for (int bar = 0; bar < kBars; ++bar) {
        // The position in the bar, counted in eighths. Rests advance it as notes do.
        int eighth = 0;
        for (const auto& token : Split(kMelody[static_cast<std::size_t>(bar)])) {
            const auto colon = token.find(':');
            const int length = std::stoi(token.substr(colon + 1));
            const std::string name = token.substr(0, colon);
            if (name != "r") {
                const double hold = std::max(0.12, length * kBeat / 2 * 0.9);
                // The note rings 0.6 s past its hold, five time constants of the damping, so it
                // has faded by the end. The position in the bar serves as tremolo phase.
                const Buffer bar_ = Vibes(MidiHz(NoteNumber(name)), hold + 0.6, hold, eighth);
                const double at = EighthTime(bar, eighth) + nudge(0.005);
                const double velocity = eighth % 2 ? 0.3 : 0.34;
                dry.Add(bar_, at, velocity, 0.2);
                send.Add(bar_, at, 0.1, 0.2);
            }
            eighth += length;
        }
        // Each bar must add up to 8 eighths, or its notes would run into the next bar or leave a
        // gap. A miscounted bar ends the whole program.
        if (eighth != 8) {
            std::fprintf(stderr, "melody bar %d holds %d eighths\n", bar + 1, eighth);
            std::exit(1);
        }
    }

    const std::size_t total = static_cast<std::size_t>(Frames(kLead + loopSeconds + tail));
    // The four tracks end at different times. They are brought to one length before Room runs,
    // both because the fold reads them with a single index and because the echoes need the silence
    // to ring into.
    for (Buffer* b : {&dry.left, &dry.right, &send.left, &send.right}) b->resize(total, 0);
    const Buffer wetL = Room(send.left, 0), wetR = Room(send.right, 23);
    const std::size_t loop = static_cast<std::size_t>(Frames(loopSeconds));
    std::vector<float> out(loop * 2, 0);
    // Whatever rings past the loop's end is laid over its start, and what starts early over its
    // end, so the loop joins seamlessly.
    const std::size_t lead = static_cast<std::size_t>(Frames(kLead));
    for (std::size_t i = 0; i < total; ++i) {
        // With a lead of 4800 and a loop of 1920000 frames, frame 0 lands 4800 before the end,
        // frame 4800 lands on 0, and frame 1924800 lands on 0 again. Adding the loop length before
        // subtracting keeps the unsigned value from wrapping.
        const std::size_t j = (i + loop - lead) % loop;
        out[2 * j] += dry.left[i] + 0.5f * wetL[i];
        out[2 * j + 1] += dry.right[i] + 0.5f * wetR[i];
    }
    // No edge ramps here, unlike the other sounds: a fade would be heard as a dip at each pass of
    // the loop.
    return out;
}

// ---------------------------------------------------------------------------------------------

struct Recipe {
    // Must match what `make` returns: with 2, the samples are interleaved left, right.
    int channels;
    std::function<std::vector<float>()> make;
};

const std::map<std::string, Recipe>& Recipes() {
    // Wraps a plain function as a one-channel recipe. The pointer is captured by value, because
    // the parameter is gone by the time the recipe runs.
    auto mono = [](Buffer (*f)()) { return Recipe{1, [f] { return f(); }}; };
    static const std::map<std::string, Recipe> recipes = {
        {"pawsdropjazz_bluesA_20240403demo", {2, TitleTune}},
        {"pawsdropSE_click1", mono(SeClick1)},
        {"pawsdropSE_click2", mono(SeClick2)},
        {"pawsdropSE_01_decideB", mono(SeDecideB)},
        {"pawsdropSE_01_cancelA", mono(SeCancelA)},
        {"pawsdrop_SE_particle", mono(SeParticle)},
        {"screenshot", mono(SeScreenshot)},
        {"SE_system_decide_00", mono(SeSystemDecide)},
        {"se_decide1", mono(SeDecide1)},
        {"Win", mono(SeWin)},
        {"pawsdrop_SE_cat_new_0", mono(CatNew0)},
        {"pawsdrop_SE_cat_new_1", mono(CatNew1)},
        {"pawsdrop_SE_cat_new_2_long", mono(CatNew2Long)},
        {"pawsdrop_SE_cat_new_3_sad", mono(CatNew3Sad)},
        {"pawsdrop_SE_cat_new_4_sad", mono(CatNew4Sad)},
        {"pawsdrop_SE_cat_new_5_sad", mono(CatNew5Sad)},
        {"pawsdrop_SE_cat_new_6_ikaku", mono(CatNew6Ikaku)},
        {"pawsdrop_SE_cat_new_7_ikaku", mono(CatNew7Ikaku)},
        {"pawsdrop_SE_cat_new_8_angry", mono(CatNew8Angry)},
        {"pawsdrop_SE_cat_new_8_angry_trim", mono(CatNew8AngryTrim)},
        {"pawsdrop_SE_cat_new_9_angry2_trim", mono(CatNew9Angry2Trim)},
        {"pawsdrop_SE_cat_merge1", mono(CatMerge1)},
        {"pawsdrop_SE_cat_merge1_custom", mono(CatMerge1Custom)},
        {"pawsdrop_SE_cat_merge2", mono(CatMerge2)},
        {"pawsdrop_SE_cat_nomatch1", mono(CatNomatch1)},
        {"pawsdrop_SE_cat_nomatch2", mono(CatNomatch2)},
    };
    return recipes;
}

constexpr double kPeak = 0.891;  // -1 dBFS

// Looks the recipe up by the name without folder or extension, then renders, scales and writes the
// file. Each failure is reported and returned as false, leaving the caller free to go on with the
// next file.
bool Make(const std::string& file, const std::filesystem::path& folder) {
    const std::string stem = std::filesystem::path(file).stem().string();
    auto it = Recipes().find(stem);
    if (it == Recipes().end() || std::filesystem::path(file).extension() != ".wav") {
        std::fprintf(stderr, "sfxgen: no recipe makes %s\n", file.c_str());
        return false;
    }
    wav::Audio a;
    a.rate = kRate;
    a.channels = it->second.channels;
    a.samples = it->second.make();
    const double peak = wav::Measure(a).peak;
    // A silent result has no peak to scale to, and the division below would be by zero.
    if (peak <= 0) {
        std::fprintf(stderr, "sfxgen: %s came out silent\n", file.c_str());
        return false;
    }
    // One gain for all samples, so the stereo balance is kept. A peak of 1.782 gives a gain of
    // 0.5.
    for (auto& s : a.samples) s = static_cast<float>(s * kPeak / peak);
    if (!wav::Write((folder / file).string(), a)) {
        std::fprintf(stderr, "sfxgen: cannot write %s\n", (folder / file).c_str());
        return false;
    }
    const auto levels = wav::Measure(a);
    std::printf("%-40s %6.2f s  peak %6.1f dBFS  rms %6.1f dBFS\n", file.c_str(), a.seconds(),
                wav::ToDb(levels.peak), wav::ToDb(levels.rms));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: sfxgen <output folder> <cue sheet.json>...\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code error;
    // The error is not examined here; a folder that could not be made shows up when the first file
    // cannot be written.
    std::filesystem::create_directories(folder, error);
    // A set, because several cues may name the same file: each is made once, in name order. All
    // sheets are read before anything is rendered, so a bad sheet stops the run with no sound
    // written.
    std::set<std::string> files;
    for (int i = 2; i < argc; ++i) {
        std::ifstream in(argv[i]);
        // Asked not to throw: bad JSON comes back as a discarded value, which the next check
        // catches.
        const auto sheet = nlohmann::json::parse(in, nullptr, false);
        if (!in || sheet.is_discarded() || !sheet.contains("cues")) {
            std::fprintf(stderr, "sfxgen: cannot read cue sheet %s\n", argv[i]);
            return 1;
        }
        for (const auto& [name, cue] : sheet["cues"].items()) {
            if (!cue.contains("file") || !cue["file"].is_string()) {
                std::fprintf(stderr, "sfxgen: cue %s names no file\n", name.c_str());
                return 1;
            }
            files.insert(cue["file"].get<std::string>());
        }
    }
    bool ok = true;
    // Make stands before `&& ok`, so the remaining files are still made after one has failed, and
    // a single failure is enough for exit code 1.
    for (const auto& file : files) ok = Make(file, folder) && ok;
    return ok ? 0 : 1;
}
