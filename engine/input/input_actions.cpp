// Actions, action sets and the player-input component, over the device state of input.cpp.
#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/input/input.h"
#include "engine/input/input_internal.h"
#include "engine/input/input_state.h"
#include "engine/log/log.h"

namespace engine {

namespace input_detail {

namespace {
// Part codes of the composites.
enum Part { kUp = 1, kDown, kLeft, kRight, kNegative, kPositive };

// A name that does not belong to the kind gives 0, so "up" inside a 1DAxis is as unknown as a
// misspelling. Compile leaves out parts with code 0; the only entry stored with code 0 is the one
// of a single binding.
int PartCode(CompiledBinding::Kind kind, std::string_view name) {
    if (kind == CompiledBinding::Kind::Vector2D) {
        if (name == "up") return kUp;
        if (name == "down") return kDown;
        if (name == "left") return kLeft;
        if (name == "right") return kRight;
    } else if (kind == CompiledBinding::Kind::Axis1D) {
        if (name == "negative") return kNegative;
        if (name == "positive") return kPositive;
    }
    return 0;
}
}  // namespace

// A plain path becomes one part with code 0, a composite becomes one part for each usable entry.
// Every returned binding has at least one part, and both Evaluate and PressValue rely on that when
// they read parts[0] of a single binding without a check.
std::optional<CompiledBinding> Compile(const InputBinding& binding, std::string_view actionName) {
    CompiledBinding out;
    auto warn = [&](std::string_view what) {
        Log::Warning("input: action \"" + std::string(actionName) + "\": " + std::string(what));
    };
    // A non-empty composite name decides the form: the binding's own path is then not looked at.
    if (binding.composite.empty()) {
        const auto src = ParsePath(binding.path);
        if (!src) {
            warn("unknown control path \"" + binding.path + "\"");
            return std::nullopt;
        }
        out.parts.push_back({0, *src});
        return out;
    }
    if (binding.composite == "2DVector")
        out.kind = CompiledBinding::Kind::Vector2D;
    else if (binding.composite == "1DAxis")
        out.kind = CompiledBinding::Kind::Axis1D;
    else {
        warn("unknown composite \"" + binding.composite + "\"");
        return std::nullopt;
    }
    for (const auto& [name, path] : binding.parts) {
        const int code = PartCode(out.kind, name);
        const auto src = ParsePath(path);
        // One bad part costs only itself. A 2DVector with a misspelled "down" still steers up,
        // left and right.
        if (code == 0 || !src) {
            warn("unknown composite part \"" + name + "\": \"" + path + "\"");
            continue;
        }
        out.parts.push_back({code, *src});
    }
    if (out.parts.empty()) return std::nullopt;
    return out;
}

// Each part feeds one of four slots, and the value is the difference of opposite slots. A 1DAxis
// shares the left and right slots, so it comes out in x with y at 0.
Sample Evaluate(const CompiledBinding& binding) {
    if (binding.kind == CompiledBinding::Kind::Single) return Evaluate(binding.parts[0].second);
    float up = 0, down = 0, left = 0, right = 0;
    bool partPressed = false, partTapped = false;
    // Parts with the same code share a slot and the stronger one counts. With W and the up arrow
    // both bound to "up" and both held, up is 1 and not 2.
    for (const auto& [code, src] : binding.parts) {
        const Sample s = Evaluate(src);
        // Pressed during the frame but below the press point now means that the control has
        // already been let go again. Without this flag such a part would add 0 and the tap would
        // have no direction.
        const bool tapped = s.pressedThisFrame && s.magnitude < kPressPoint;
        partPressed = partPressed || s.pressedThisFrame;
        partTapped = partTapped || tapped;
        float& slot = code == kUp                          ? up
                      : code == kDown                      ? down
                      : code == kLeft || code == kNegative ? left
                                                           : right;
        // A key tapped within the frame counts as held for that frame, so its direction is read.
        slot = std::max(slot, tapped ? 1.f : std::clamp(s.magnitude, 0.f, 1.f));
    }
    // Up and right held give (1, 1) with length 1.41, which is scaled to about (0.71, 0.71) with
    // magnitude 1. A half-pushed input is shorter than 1 and keeps its length.
    Vector2 v{right - left, binding.kind == CompiledBinding::Kind::Vector2D ? up - down : 0.f};
    const float m = v.Magnitude();
    if (m > 1) v = v / m;  // a diagonal of two keys is as long as one key
    // Opposite keys that cancel out are no press; a part tapped within the frame is one.
    const float magnitude = std::min(m, 1.f);
    // With left held, pressing and holding right gives magnitude 0, so no press is reported. If
    // right is tapped instead, partTapped reports a press even though the value is 0.
    return {v, magnitude, (partPressed && magnitude >= kPressPoint) || partTapped};
}

// For a composite the source's own value serves only as a yes or no; the direction comes from the
// part code and has full length. The first part that matches the press decides, in the order in
// which the parts are stored.
std::optional<Vector2> PressValue(const CompiledBinding& binding, const Press& press) {
    if (binding.kind == CompiledBinding::Kind::Single)
        return PressValue(binding.parts[0].second, press);
    for (const auto& [code, src] : binding.parts) {
        if (!PressValue(src, press)) continue;
        switch (code) {
            case kUp:
                return Vector2{0, 1};
            case kDown:
                return Vector2{0, -1};
            case kLeft:
            case kNegative:
                return Vector2{-1, 0};
            default:
                return Vector2{1, 0};
        }
    }
    return std::nullopt;
}

}  // namespace input_detail

// ---------------------------------------------------------------- InputAction

namespace {
using input_detail::kPressPoint;
using input_detail::Sample;

// The strongest binding wins; a press on any binding counts.
Sample Combine(const std::vector<input_detail::CompiledBinding>& bindings) {
    // The comparison is strict, so on equal magnitude the earlier binding wins. The press flag is
    // gathered apart from the value: with a key held at 1 and a stick just crossing to 0.6, the
    // key gives the value and the stick's press still counts.
    Sample best;
    bool pressed = false;
    for (const auto& b : bindings) {
        const Sample s = input_detail::Evaluate(b);
        pressed = pressed || s.pressedThisFrame;
        if (s.magnitude > best.magnitude) best = s;
    }
    best.pressedThisFrame = pressed;
    return best;
}

// Button takes the actuation whatever the direction, while Axis takes x with its sign. A stick
// pulled straight down thus reads (1, 0) as a Button and (0, 0) as an Axis.
Vector2 ValueFor(InputValueKind kind, const Sample& s) {
    switch (kind) {
        case InputValueKind::Button:
            return {std::min(s.magnitude, 1.f), 0};
        case InputValueKind::Axis:
            return {s.value.x, 0};
        case InputValueKind::Vector2:
            return s.value;
    }
    return {};
}
}  // namespace

InputAction::InputAction(std::string name, Options options, std::vector<InputBinding> bindings)
    : _name(std::move(name)),
      _options(options),
      _bindings(std::move(bindings)),
      _compiled(std::make_unique<Compiled>()) {
    // Bindings that do not compile are skipped, so _compiled can be shorter than _bindings and
    // their indices need not match.
    for (const auto& b : _bindings)
        if (auto c = input_detail::Compile(b, _name)) _compiled->bindings.push_back(std::move(*c));
}

// Leaving the registry does more than stop the updates: Fire and Update ask IsRegistered to learn
// whether a handler destroyed the action while they were running.
InputAction::~InputAction() { input_detail::Unregister(this); }

void InputAction::Enable() {
    // A second call leaves a running action as it is. Resetting it here would drop the phase and
    // the held state in the middle of a press.
    if (_enabled) return;
    _enabled = true;
    // A control already held when the action is enabled is not a press; a Value action reports
    // a non-rest value at its first update.
    _held = Combine(_compiled->bindings).magnitude >= kPressPoint;
    _pressedThisFrame = _releasedThisFrame = _performedThisFrame = false;
    _presses.clear();
    _phase = InputActionPhase::Waiting;
    // With the last value at rest, a pass-through action whose stick is already tilted sees a
    // change at its first update and reports it.
    _lastValue = {};
    input_detail::Register(this);
}

// Stops without firing Canceled, so code that waits for the end of a press gets no call from here.
// Unregistering also ends a Fire or Update in progress when a handler disables its own action.
void InputAction::Disable() {
    if (!_enabled) return;
    _enabled = false;
    _held = false;
    _phase = InputActionPhase::Disabled;
    input_detail::Unregister(this);
}

// The reference points at the list that the next Update clears and refills, so copy the entries to
// keep them past the frame. A disabled action answers with a shared empty list, because _presses
// may still hold entries from its last update.
const std::vector<InputAction::Press>& InputAction::PressesThisFrame() const {
    static const std::vector<Press> none;
    return _enabled ? _presses : none;
}

// Reads the device state at the time of the call and not the value kept by Update, so it also
// works between Enable and the first update.
Vector2 InputAction::ReadVector2() const {
    if (!_enabled) return {};
    return ValueFor(_options.valueKind, Combine(_compiled->bindings));
}

InputCallbackId InputAction::Add(InputActionPhase phase, Callback cb, std::weak_ptr<void> life) {
    // The counter is shared by all actions, so an id names one handler across the whole program.
    // Ids start at 1, and 0 is not handed out.
    static std::uint64_t nextId = 1;
    // A weak_ptr without an owner reports expired() just as one whose owner has died. This flag,
    // taken at registration, lets Fire tell a handler without an owner from one that has to be
    // dropped.
    const bool hasLife = !life.expired();
    _handlers.push_back(
        std::make_shared<Handler>(Handler{nextId, phase, std::move(cb), std::move(life), hasLife}));
    return InputCallbackId{nextId++};
}
InputCallbackId InputAction::AddStarted(Callback cb, std::weak_ptr<void> life) {
    return Add(InputActionPhase::Started, std::move(cb), std::move(life));
}
InputCallbackId InputAction::AddPerformed(Callback cb, std::weak_ptr<void> life) {
    return Add(InputActionPhase::Performed, std::move(cb), std::move(life));
}
InputCallbackId InputAction::AddCanceled(Callback cb, std::weak_ptr<void> life) {
    return Add(InputActionPhase::Canceled, std::move(cb), std::move(life));
}
// The flag is set before the entry is erased because Fire walks a copy of the list. Without it, a
// handler removed by an earlier handler of the same Fire would still be called. An unknown id
// changes nothing.
void InputAction::RemoveCallback(InputCallbackId id) {
    for (auto& h : _handlers)
        if (h->id == id.value) h->removed = true;
    std::erase_if(_handlers, [&](const auto& h) { return h->id == id.value; });
}

// Runs the handlers of one phase. A handler may destroy this action: then nothing of it is
// touched any more (the caller checks IsRegistered as well).
void InputAction::Fire(InputActionPhase phase, Vector2 value) {
    // Phase and flag are set before the handlers run, so a handler that queries the action sees
    // the new state. They are set even when no handler is registered.
    _phase = phase;
    if (phase == InputActionPhase::Performed) _performedThisFrame = true;
    std::erase_if(_handlers, [](const auto& h) { return h->hasLife && h->life.expired(); });
    // The copied shared pointers also keep each handler alive while it runs, even if it removes
    // itself or destroys the action. A handler added during the loop is first called by a later
    // Fire.
    const auto handlers = _handlers;  // handlers may add or remove handlers
    const CallbackContext context(*this, phase, value);
    for (const auto& h : handlers) {
        if (h->removed || h->phase != phase) continue;
        // Tested again although expired handlers were erased above, because an earlier handler in
        // this loop may have released the owner.
        if (h->hasLife && h->life.expired()) continue;
        h->callback(context);
        // Only the address is compared here, which is valid even when the object is gone. The loop
        // works on locals, so leaving now touches no member.
        if (!input_detail::IsRegistered(this)) return;
    }
}

// Samples the bindings once, derives press and release from the old and new held state, then fires
// the phases for the action's type. The order matters: all flags and _presses are complete before
// the first handler runs, since a handler may read them or destroy the action.
void InputAction::Update() {
    using P = InputActionPhase;
    _pressedThisFrame = _releasedThisFrame = _performedThisFrame = false;
    const Sample s = Combine(_compiled->bindings);
    const Vector2 value = ValueFor(_options.valueKind, s);
    const Vector2 last = _lastValue;
    _lastValue = value;
    // The frame's presses of bound controls in order, each read by the first binding naming it.
    _presses.clear();
    bool pressedAgain = false;
    const auto& presses = input_detail::S().presses;
    // The outer loop runs over the presses, which keeps their order. The break records a press
    // once even when two bindings name the same control.
    for (std::size_t i = 0; i < presses.size(); ++i)
        for (const auto& b : _compiled->bindings)
            if (const auto v = input_detail::PressValue(b, presses[i])) {
                // The value goes through ValueFor like a live reading. A press of the "left" part
                // is (-1, 0) for an Axis but (1, 0) for a Button. The index tells where the press
                // stood in the frame's list.
                _presses.push_back({ValueFor(_options.valueKind, {*v, v->Magnitude(), true}),
                                    static_cast<int>(i)});
                pressedAgain = pressedAgain || presses[i].again;
                break;
            }
    const bool wasHeld = _held;
    _held = s.magnitude >= kPressPoint;
    // Released and pressed again within one slow frame is a new press all the same.
    const bool again = wasHeld && pressedAgain;
    // A rise of the level counts even without a press of a control: with left and right both held
    // the composite is at 0, and letting go of left lifts it to 1.
    _pressedThisFrame = again || (!wasHeld && (_held || s.pressedThisFrame));
    // Held before and up now: only releasedEarlier. Up before, pressed and let go in this frame:
    // only tapEnds. Held before, let go, pressed and let go again: both, one for the old press and
    // one for the new.
    const bool releasedEarlier = wasHeld && (!_held || again);  // held in the frame before
    const bool tapEnds = _pressedThisFrame && !_held;           // pressed and released in this one
    _releasedThisFrame = releasedEarlier || tapEnds;
    // A button tapped within the frame reports its press with the pressed value.
    const Vector2 pressValue =
        tapEnds && _options.valueKind == InputValueKind::Button ? Vector2{1, 0} : value;
    // The index used here is one past the last listed press, so this entry sorts after all of
    // them.
    if (_presses.empty() && _pressedThisFrame)  // by a stick or trigger
        _presses.push_back({pressValue, static_cast<int>(presses.size())});

    // To be asked after a Fire and before any member is touched. It is false both for a destroyed
    // action and for one that a handler disabled.
    const auto alive = [this] { return input_detail::IsRegistered(this); };
    const bool passThrough = _options.type == InputActionType::PassThrough;
    if (_options.press) {
        // Pass-through reports every control's press; the others report the action's press.
        if (passThrough ? s.pressedThisFrame : _pressedThisFrame) {
            if (!passThrough) Fire(P::Started, pressValue);
            if (!alive()) return;
            Fire(P::Performed, pressValue);
            if (!alive()) return;
        }
        // This also runs in the update that reported the press, so a tap gives Started, Performed
        // and Canceled in one go. Pass-through returns to Waiting without an event.
        if (!_held && _phase == P::Performed) {
            if (passThrough)
                _phase = P::Waiting;
            else
                Fire(P::Canceled, value);
            // The check also preserves the Disabled phase when the Canceled handler has disabled
            // the action.
            if (alive()) _phase = P::Waiting;
        }
        return;
    }
    switch (_options.type) {
        case InputActionType::Button:
            // The old press is closed before the new one opens. A button let go and pressed again
            // within one frame gives Canceled, Started, Performed, and if it is up again at the
            // end, another Canceled.
            if (releasedEarlier) {
                Fire(P::Canceled, value);
                if (!alive()) return;
                _phase = P::Waiting;
            }
            if (_pressedThisFrame) {
                Fire(P::Started, pressValue);
                if (!alive()) return;
                Fire(P::Performed, pressValue);
                if (!alive()) return;
            }
            if (tapEnds) {
                Fire(P::Canceled, value);
                if (alive()) _phase = P::Waiting;
            }
            return;
        case InputActionType::Value:
            // Any actuation above 0 counts here, not the press point. A stick at 0.3, 0.3, 0.6 and
            // 0 over four updates gives Started and Performed, then nothing, then Performed, then
            // Canceled.
            if (s.magnitude > 0) {
                if (_phase == P::Waiting) {
                    Fire(P::Started, value);
                    if (!alive()) return;
                    Fire(P::Performed, value);
                } else if (!(value == last)) {
                    Fire(P::Performed, value);
                }
            } else if (_phase != P::Waiting) {
                Fire(P::Canceled, value);
                if (alive()) _phase = P::Waiting;
            }
            return;
        case InputActionType::PassThrough:
            // Every change is reported, the return to rest included, so no Canceled is needed.
            // Going back to Waiting keeps Performed from standing as a lasting phase.
            if (!(value == last)) {
                Fire(P::Performed, value);
                if (alive()) _phase = P::Waiting;
            }
            return;
    }
}

// ---------------------------------------------------------------- InputActionSet

namespace {
// Names match exactly, case included. Parse skips the whole action when this or KindNamed returns
// nothing.
std::optional<InputActionType> TypeNamed(std::string_view s) {
    if (s == "Value") return InputActionType::Value;
    if (s == "Button") return InputActionType::Button;
    if (s == "PassThrough") return InputActionType::PassThrough;
    return std::nullopt;
}
std::optional<InputValueKind> KindNamed(std::string_view s) {
    if (s == "Button") return InputValueKind::Button;
    if (s == "Axis") return InputValueKind::Axis;
    if (s == "Vector2") return InputValueKind::Vector2;
    return std::nullopt;
}
// A value of another type counts as missing: "type": 3 reads as the fallback.
std::string StringOr(const nlohmann::json& j, const char* key, std::string fallback) {
    const auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : fallback;
}
}  // namespace

InputActionSet::InputActionSet()
    : _standIn(
          std::make_unique<InputAction>("", InputAction::Options{}, std::vector<InputBinding>{})) {}
InputActionSet::~InputActionSet() = default;

std::unique_ptr<InputActionSet> InputActionSet::LoadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        Log::UserError("input: cannot read the input bindings " + path);
        return std::make_unique<InputActionSet>();
    }
    std::stringstream text;
    text << in.rdbuf();
    return Parse(text.str(), path);
}

std::unique_ptr<InputActionSet> InputActionSet::Parse(std::string_view json,
                                                      std::string_view origin) {
    auto set = std::make_unique<InputActionSet>();
    // With exceptions turned off, a syntax error comes back as a discarded value, which is not an
    // object and so ends in the error branch below.
    const auto doc = nlohmann::json::parse(json, nullptr, false);
    const auto actions = doc.is_object() ? doc.find("actions") : doc.end();
    if (doc.is_discarded() || !doc.is_object() || actions == doc.end() || !actions->is_array()) {
        Log::UserError("input: the input bindings " + std::string(origin) +
                       " are not an actions file; no action is bound");
        return set;
    }
    for (const auto& a : *actions) {
        const std::string name = a.is_object() ? StringOr(a, "name", "") : "";
        // The first action of a name wins. An entry skipped for an unknown type was not added, so
        // a later entry with the same name is still accepted.
        if (name.empty() || set->HasAction(name)) {
            Log::Warning("input: " + std::string(origin) + ": action without a name or twice: \"" +
                         name + "\"");
            continue;
        }
        InputAction::Options options;
        // Leaving out "type" or "valueKind" means Button; an unknown word, "button" in lower case
        // for example, drops the action.
        const auto type = TypeNamed(StringOr(a, "type", "Button"));
        const auto kind = KindNamed(StringOr(a, "valueKind", "Button"));
        if (!type || !kind) {
            Log::Warning("input: " + std::string(origin) + ": action \"" + name +
                         "\" has an unknown type or value kind");
            continue;
        }
        options.type = *type;
        options.valueKind = *kind;
        if (const auto p = a.find("press"); p != a.end() && p->is_boolean())
            options.press = p->get<bool>();
        std::vector<InputBinding> bindings;
        if (const auto bs = a.find("bindings"); bs != a.end() && bs->is_array()) {
            for (const auto& b : *bs) {
                InputBinding binding;
                if (b.is_string()) {
                    binding.path = b.get<std::string>();
                } else if (b.is_object()) {
                    binding.path = StringOr(b, "path", "");
                    binding.composite = StringOr(b, "composite", "");
                    // Every other key with a string value is taken as a part name. {"composite":
                    // "1DAxis", "negative": "Keyboard/a", "positive": "Keyboard/d"} gives two
                    // parts; Compile sorts out the unknown ones.
                    for (const auto& [key, value] : b.items())
                        if (key != "path" && key != "composite" && value.is_string())
                            binding.parts.push_back({key, value.get<std::string>()});
                } else {
                    continue;
                }
                bindings.push_back(std::move(binding));
            }
        }
        set->Add(name, options, std::move(bindings));
    }
    return set;
}

// The actions are held by pointer, so the returned reference stays valid when the list grows.
// Names are not compared here, and FindAction returns the earliest match.
InputAction& InputActionSet::Add(std::string name, InputAction::Options options,
                                 std::vector<InputBinding> bindings) {
    _actions.push_back(
        std::make_unique<InputAction>(std::move(name), options, std::move(bindings)));
    return *_actions.back();
}

bool InputActionSet::HasAction(std::string_view name) const {
    return std::any_of(_actions.begin(), _actions.end(),
                       [&](const auto& a) { return a->name() == name; });
}

InputAction& InputActionSet::FindAction(std::string_view name) {
    for (auto& a : _actions)
        if (a->name() == name) return *a;
    if (std::find(_reportedMissing.begin(), _reportedMissing.end(), name) ==
        _reportedMissing.end()) {
        _reportedMissing.emplace_back(name);
        Log::Warning("input: no action named \"" + std::string(name) + "\"");
    }
    return *_standIn;
}

// Reaches only the actions present now; one added later has to be enabled by itself or by another
// call.
void InputActionSet::Enable() {
    for (auto& a : _actions) a->Enable();
}
void InputActionSet::Disable() {
    for (auto& a : _actions) a->Disable();
}

// ---------------------------------------------------------------- PlayerInput

PlayerInput::PlayerInput() : _actions(std::make_unique<InputActionSet>()) {}
// A null set is replaced by an empty one here and in SetActions, because the other methods use
// _actions without a check.
PlayerInput::PlayerInput(std::unique_ptr<InputActionSet> actions)
    : _actions(actions ? std::move(actions) : std::make_unique<InputActionSet>()) {}
PlayerInput::~PlayerInput() = default;

// The old set is destroyed here along with its actions, so references obtained from its FindAction
// must not be used afterwards.
void PlayerInput::SetActions(std::unique_ptr<InputActionSet> actions) {
    _actions = actions ? std::move(actions) : std::make_unique<InputActionSet>();
    // On an inactive component the new set stays off until OnEnable.
    if (isActiveAndEnabled()) _actions->Enable();
}

// The device list is taken at the time of the call and is filled only while the component is
// active.
InputUser PlayerInput::user() const {
    InputUser u;
    u._valid = isActiveAndEnabled();
    if (u._valid) u._devices = Input::Devices();
    return u;
}

void PlayerInput::OnEnable() {
    // Enabling an action samples the device state at once, so the input system is installed first.
    Input::Install();
    _actions->Enable();
}
void PlayerInput::OnDisable() { _actions->Disable(); }

}  // namespace engine
