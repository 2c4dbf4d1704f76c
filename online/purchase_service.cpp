/*
 * Supplies the desktop purchase service, a single static object created on the first Platform
 * call, whose Initialize ignores the product list and reports failure to the listener before
 * returning.
 */
#include "online/purchase_service.h"

namespace {
// Desktop builds have no store to talk to.
class DesktopPurchaseService final : public PurchaseService {
  public:
    void Initialize(IStoreListener& listener, const ConfigurationBuilder&) override {
        listener.OnInitializeFailed(InitializationFailureReason::PurchasingUnavailable,
                                    "no in-app purchase store on this platform");
    }
};
}  // namespace

PurchaseService& PurchaseService::Platform() {
    static DesktopPurchaseService service;
    return service;
}
