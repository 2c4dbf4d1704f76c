/*
 * Small components and helpers that set images, labels and canvas groups from the input device,
 * the platform, the screen or the frame rate. The components look up what they drive in Awake or
 * Start and test it before use, so an object lacking it is left alone. Where the platform decides,
 * Start passes the current one to ApplyFor, which can also be called with another. Bridge carries
 * shared values: the device name is read from it, the version is written to it, and the frame-rate
 * display prints two of its numbers.
 */
#include "ui/widgets.h"

#include <charconv>
#include <cstdio>

#include "engine/platform/screen.h"
#include "engine/time/time.h"
#include "globals/bridge.h"

#if defined(__APPLE__)
#include <TargetConditionals.h>
#endif

using namespace engine;

// ---------------------------------------------------------------- DeviceButtonImage

void DeviceButtonImage::Awake() {
    _image = GetComponent<Image>();
    // Both colours are white and differ only in alpha, so applying either replaces any tint the
    // image had.
    _invisible = {1, 1, 1, 0};
    _visible = {1, 1, 1, 1};
    if (_image) _image->SetColor(_invisible);
}

void DeviceButtonImage::Start() {
    // A stored text that names no family leaves the prompt hidden, as made.
    const auto family = InputDeviceManager::TypeNamed(Bridge::device);
    // A cursor prompt has only its image switched; textData is left untouched.
    if (cursor) {
        if (family) ChangeCursorString(*family);
        return;
    }
    // Hidden first, so that the text stays hidden when no family is recognised.
    if (Text* t = textData.get()) t->SetColor(_invisible);
    if (family) ChangeButtonString(*family);
}

void DeviceButtonImage::ChangeButtonString(InputDeviceType device) {
    const std::string* label = nullptr;
    bool show = true;
    switch (device) {
        case InputDeviceType::Keyboard:
            label = &keyboard;
            // The keyboard label is still written below, but in the invisible colour, and the
            // image is hidden with it.
            show = false;
            break;
        case InputDeviceType::Xbox:
            label = &xbox;
            break;
        case InputDeviceType::DualShock4:
        case InputDeviceType::DualSense:
            label = &playstation;
            break;
        case InputDeviceType::Switch:
            label = &nintendo;
            break;
    }
    // A value outside the cases above changes nothing.
    if (!label) return;
    const Color c = show ? _visible : _invisible;
    if (_image) _image->SetColor(c);
    if (Text* t = textData.get()) {
        t->SetColor(c);
        t->SetText(*label);
    }
}

void DeviceButtonImage::ChangeCursorString(InputDeviceType device) {
    switch (device) {
        case InputDeviceType::Keyboard:
            if (_image) _image->SetColor(_invisible);
            break;
        case InputDeviceType::Xbox:
        case InputDeviceType::DualShock4:
        case InputDeviceType::DualSense:
        case InputDeviceType::Switch:
            if (_image) _image->SetColor(_visible);
            break;
    }
}

// Unlike ChangeCursorString, the keyboard shows the image too.
void DeviceButtonImage::ChangeOptionCursorString(InputDeviceType device) {
    switch (device) {
        case InputDeviceType::Keyboard:
        case InputDeviceType::Xbox:
        case InputDeviceType::DualShock4:
        case InputDeviceType::DualSense:
        case InputDeviceType::Switch:
            if (_image) _image->SetColor(_visible);
            break;
    }
}

// ---------------------------------------------------------------- CustomCheckBox

void CustomCheckBox::Awake() {
    // The first child is taken as the check mark, so it must exist before Awake runs; without
    // children, image keeps its value.
    if (transform().childCount() > 0) image = &transform().GetChild(0).gameObject();
}

// The mark's active state is the only record of the check. activeInHierarchy also needs every
// ancestor to be active, so a ticked box inside a hidden window reads as unchecked.
bool CustomCheckBox::GetCheck() const {
    GameObject* mark = image.get();
    return mark && mark->activeInHierarchy();
}

void CustomCheckBox::SetCheck(bool show) {
    if (GameObject* mark = image.get()) mark->SetActive(show);
}

// ---------------------------------------------------------------- platform panels

PlayerPlatform CurrentPlayerPlatform() {
#if defined(__ANDROID__)
    // Android needs its own test, since whatever matches no branch counts as Linux.
    return PlayerPlatform::Android;
#elif defined(__APPLE__)
#if TARGET_OS_IPHONE
    // Phones and Macs both define __APPLE__; the macro from TargetConditionals.h tells them apart.
    return PlayerPlatform::IPhone;
#else
    return PlayerPlatform::MacOS;
#endif
#elif defined(_WIN32)
    return PlayerPlatform::Windows;
#else
    return PlayerPlatform::Linux;
#endif
}

namespace {
// The object stays active, so its components keep running; alpha hides it, and turning off raycast
// blocking lets the pointer reach what lies behind.
void SetPanel(CanvasGroup* g, bool shown) {
    if (!g) return;
    g->SetAlpha(shown ? 1 : 0);
    g->SetBlocksRaycasts(shown);
}
bool IsPhone(PlayerPlatform p) {
    return p == PlayerPlatform::IPhone || p == PlayerPlatform::Android;
}
}  // namespace

void ShowButton::Awake() { _group = GetComponent<CanvasGroup>(); }
void ShowButton::Start() { ApplyFor(CurrentPlayerPlatform()); }
// On other platforms the group keeps the state the scene gave it.
void ShowButton::ApplyFor(PlayerPlatform platform) {
    if (IsPhone(platform)) SetPanel(_group, false);
}

void ShowSumaho::Awake() { _group = GetComponent<CanvasGroup>(); }
void ShowSumaho::Start() { ApplyFor(CurrentPlayerPlatform()); }
// macOS and Linux match neither branch and keep the scene's state.
void ShowSumaho::ApplyFor(PlayerPlatform platform) {
    if (platform == PlayerPlatform::Windows)
        SetPanel(_group, false);
    else if (IsPhone(platform))
        SetPanel(_group, true);
}

// ---------------------------------------------------------------- ColorUtilities

void ColorUtilities::SetAlpha(SpriteRenderer& spriteRenderer, float alpha) {
    // Works on a copy of the colour and writes it back, which keeps red, green and blue.
    Color c = spriteRenderer.color();
    c.a = alpha;
    spriteRenderer.SetColor(c);
}

void ColorUtilities::SetAlpha(Graphic& graphic, float alpha) {
    Color c = graphic.color();
    c.a = alpha;
    graphic.SetColor(c);
}

void ColorUtilities::SetAlphasInChildren(GameObject& obj, float alpha) {
    // Two passes, because sprite renderers and interface graphics are fetched as separate types,
    // each with its own SetAlpha overload.
    for (SpriteRenderer* r : obj.GetComponentsInChildren<SpriteRenderer>()) SetAlpha(*r, alpha);
    for (Graphic* g : obj.GetComponentsInChildren<Graphic>()) SetAlpha(*g, alpha);
}

// ---------------------------------------------------------------- DataShow, Version

void DataShow::Awake() { playerData = GetComponent<Text>(); }

void DataShow::SetData(const std::string& tex) {
    if (playerData) playerData->SetText(tex);
}

std::string Version::ApplicationVersion() { return GAME_VERSION; }

void Version::Awake() { versionText = GetComponent<Text>(); }

void Version::Start() {
    const std::string version = ApplicationVersion();
    if (versionText) versionText->SetText("Ver:" + version);
    // Published even when there is no label to show it.
    Bridge::ver = version;
}

// ---------------------------------------------------------------- ViewFPS

namespace {
// The shortest text that reads back as the same float.
std::string Short(float v) {
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    // to_chars writes no terminating zero, so the string is built from the range up to end. 1920
    // gives "1920" and 0.5 gives "0.5".
    return ec == std::errc{} ? std::string(buf, end) : std::string("0");
}
}  // namespace

void ViewFPS::Start() {
    _tex = GetComponent<Text>();
    // Both sizes are read once here, while the safe area is read anew at each refresh of the text.
    _screenSize = {static_cast<float>(Screen::width()), static_cast<float>(Screen::height())};
    const Resolution r = Screen::currentResolution();
    _currentScreenSize = {static_cast<float>(r.width), static_cast<float>(r.height)};
}

// Adds up one rate per frame and shows their mean when the countdown runs out. At time scale 1,
// frames of 0.01 and 0.03 seconds give 100 and 33.33, so 66.67 is shown, not the 50 that two
// frames in 0.04 seconds would give.
void ViewFPS::Update() {
    const float dt = Time::deltaTime();
    _timeMn -= dt;
    // A frame with zero delta would divide by zero; it adds no rate but is still counted in
    // _frames.
    if (dt > 0) _timeCnt += Time::timeScale() / dt;
    ++_frames;
    if (_timeMn > 0) return;
    _fps = _frames > 0 ? _timeCnt / static_cast<float>(_frames) : 0;
    // The sums restart before the label is tested, so they do not grow without end on an object
    // that has no Text.
    _timeMn = Interval;
    _timeCnt = 0;
    _frames = 0;
    if (!_tex) return;
    char fps[32];
    std::snprintf(fps, sizeof fps, "%.2f", _fps);
    const Rect safe = Screen::safeArea();
    const RenderStats stats = Renderer::stats();
    std::string s;
    s += "FPS: " + std::string(fps) + "\n";
    s += "Screen:(" + Short(_screenSize.x) + ", " + Short(_screenSize.y) + "), CScreen:(" +
         Short(_currentScreenSize.x) + ", " + Short(_currentScreenSize.y) + ")\n";
    s += "SafeArea:(" + Short(safe.x) + ", " + Short(safe.y) + ", " + Short(safe.width) + ", " +
         Short(safe.height) + ")\n";
    s += "\n";
    s += "Rate:(" + Short(Bridge::rate) + "), Scr:(" + Short(Bridge::scr) + ")\n";
    s += "\n";
    s += "SetPass Calls: " + std::to_string(stats.setPassCalls) + "\n";
    s += "Draw Calls: " + std::to_string(stats.drawCalls) + "\n";
    s += "Triangles: " + std::to_string(stats.triangles) + "\n";
    s += "Vertices: " + std::to_string(stats.vertices);
    _tex->SetText(s);
}
