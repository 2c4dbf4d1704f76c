#pragma once
// In-app purchase wrapper: initialises the purchase service with a product list and starts
// purchases once it is ready. It grants, stores or unlocks nothing itself.
#include <string>
#include <vector>

#include "online/purchase_service.h"

class IAPManager : public IStoreListener {
  public:
    class ProductInfo {
      public:
        ProductInfo(std::string id, ProductType type) : ID(std::move(id)), Type(type) {}
        const std::string ID;
        const ProductType Type;
    };

    // `service` must outlive this object.
    explicit IAPManager(PurchaseService& service = PurchaseService::Platform())
        : _service(service) {}

    // Both handles from a successful initialisation are held.
    bool IsInitialized() const;
    // Does nothing once initialised; otherwise asks the service to initialise with `products`
    // (in order), this object listening.
    void Initialize(const std::vector<ProductInfo>& products);
    // Starts the purchase of `productId` when initialised; otherwise does nothing.
    void Purchase(const std::string& productId);

    void OnInitialized(IStoreController& controller, IExtensionProvider& extensions) override;
    void OnInitializeFailed(InitializationFailureReason) override {}
    void OnInitializeFailed(InitializationFailureReason, const std::string&) override {}
    // Every delivered purchase is reported complete to the service.
    PurchaseProcessingResult ProcessPurchase(const PurchaseEventArgs&) override;
    void OnPurchaseFailed(const Product&, PurchaseFailureReason) override {}

  private:
    PurchaseService& _service;
    // Owned by the service; set only by a successful initialisation.
    IStoreController* _mStoreController = nullptr;
    IExtensionProvider* _mExtensionProvider = nullptr;
};
