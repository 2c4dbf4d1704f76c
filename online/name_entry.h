#pragma once
// The anonymous player account: registration at the first start (repeated with a new pair on a
// server refusal), the id fetch, and the login at every title load while the run is off-line.
//
// The flow outlives its scene: its requests are sent without an owner and their handlers keep
// the flow's state alive (shared with the component), so a reply that arrives after the title
// scene was left still stores the identity, still takes the room number and still calls
// `complete`. A listener installed in `complete` must itself cope with a title scene that is
// gone. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/core/core.h"
#include "online/server_protocol.h"

class NameEntry : public engine::Component {
  public:
    // Starts the flow: login with a stored identity (Bridge::playerID != 0), else registration.
    // Registration starts at most once per component.
    void SetNameEntry();
    // Once on-line: logs in again when Bridge::code is not the code of this run's latest login,
    // so the server knows the code that this visit's rename and room requests carry. The reply
    // changes nothing here (the room panel is already placed); sent without an owner.
    static void RenewLogin();

  private:
    struct Flow {
        bool entry = false;
        std::string osString;
        std::int32_t count = 0;
        std::function<void(bool)> complete;
    };
    // Shared with the handlers of the flow's requests; declared before `complete`, which
    // refers into it.
    std::shared_ptr<Flow> _flow = std::make_shared<Flow>();

  public:
    // Called with true once a login has succeeded (never with false). Installed by the title
    // controller right after SetNameEntry; replies always arrive in a later frame.
    std::function<void(bool)>& complete = _flow->complete;

  private:
    static void UserData(const std::shared_ptr<Flow>& flow);
    static void CreateSerial();
    static void UserEntry(const std::shared_ptr<Flow>& flow);
    static void GetUserEntryID(const std::shared_ptr<Flow>& flow);
    static void Login(const std::shared_ptr<Flow>& flow);
    static UserLogin LoginRequest();

    // The code that this run's latest successful login carried.
    static std::string _loginCode;
};
