#include "online/iap_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A store that succeeds (or fails) when asked, and records what it was asked. Like a real
// store it delivers each purchase to its listener and finishes the transaction only when the
// listener reports it complete; otherwise the purchase stays pending.
class FakeStore final : public PurchaseService, public IStoreController, public IExtensionProvider {
  public:
    bool succeed = true;
    int initializations = 0;
    std::vector<Product> offered;
    std::vector<std::string> purchases;
    std::vector<std::string> finished, pending;
    IStoreListener* listener = nullptr;

    void Initialize(IStoreListener& l, const ConfigurationBuilder& configuration) override {
        ++initializations;
        listener = &l;
        offered = configuration.products;
        if (succeed)
            l.OnInitialized(*this, *this);
        else
            l.OnInitializeFailed(InitializationFailureReason::NoProductsAvailable, "none");
    }
    void InitiatePurchase(const std::string& productId) override {
        purchases.push_back(productId);
        Product product{productId};
        for (const Product& p : offered)
            if (p.id == productId) product = p;
        const auto answer = listener->ProcessPurchase({product});
        (answer == PurchaseProcessingResult::Complete ? finished : pending).push_back(productId);
    }
};

const std::vector<IAPManager::ProductInfo> kProducts = {
    {"coins_100", ProductType::Consumable},
    {"no_ads", ProductType::NonConsumable},
    {"club", ProductType::Subscription},
};

}  // namespace

TEST(IAPManager, OnDesktopTheStoreNeverInitialisesAndPurchasesDoNothing) {
    IAPManager iap;  // the platform's service
    iap.Initialize(kProducts);
    EXPECT_FALSE(iap.IsInitialized());
    iap.Purchase("coins_100");  // no store controller to reach: must not crash
}

TEST(IAPManager, InitialisesOnceWithTheProductsInOrderThenPurchases) {
    FakeStore store;
    IAPManager iap(store);
    iap.Purchase("coins_100");  // before initialisation: nothing
    EXPECT_TRUE(store.purchases.empty());

    iap.Initialize(kProducts);
    ASSERT_TRUE(iap.IsInitialized());
    EXPECT_EQ(store.listener, &iap);
    ASSERT_EQ(store.offered.size(), 3u);
    for (std::size_t i = 0; i < kProducts.size(); ++i) {
        EXPECT_EQ(store.offered[i].id, kProducts[i].ID);
        EXPECT_EQ(store.offered[i].type, kProducts[i].Type);
    }

    iap.Initialize({{"other", ProductType::Consumable}});
    EXPECT_EQ(store.initializations, 1);

    // Every purchase, of each product kind, is reported complete, so the store finishes it.
    for (const auto& p : kProducts) iap.Purchase(p.ID);
    const std::vector<std::string> all = {"coins_100", "no_ads", "club"};
    EXPECT_EQ(store.purchases, all);
    EXPECT_EQ(store.finished, all);
    EXPECT_TRUE(store.pending.empty());
    EXPECT_EQ(store.initializations, 1) << "a purchase asks nothing more of the service";
}

TEST(IAPManager, AFailedInitialisationCanBeTriedAgain) {
    FakeStore store;
    store.succeed = false;
    IAPManager iap(store);
    iap.Initialize(kProducts);
    EXPECT_FALSE(iap.IsInitialized());
    iap.Purchase("club");
    EXPECT_TRUE(store.purchases.empty());

    store.succeed = true;
    iap.Initialize(kProducts);
    EXPECT_TRUE(iap.IsInitialized());
    EXPECT_EQ(store.initializations, 2);
}
