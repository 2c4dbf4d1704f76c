/*
 * Registers a product list with the purchase service and keeps the two handles it hands back;
 * until they arrive, purchase requests are silently dropped.
 */
#include "online/iap_manager.h"

bool IAPManager::IsInitialized() const {
    return _mStoreController != nullptr && _mExtensionProvider != nullptr;
}

void IAPManager::Initialize(const std::vector<ProductInfo>& products) {
    if (IsInitialized()) return;
    ConfigurationBuilder configuration;
    for (const auto& product : products) configuration.AddProduct(product.ID, product.Type);
    _service.Initialize(*this, configuration);
}

void IAPManager::Purchase(const std::string& productId) {
    if (IsInitialized()) _mStoreController->InitiatePurchase(productId);
}

void IAPManager::OnInitialized(IStoreController& controller, IExtensionProvider& extensions) {
    // Only addresses are kept, so both objects must stay alive as long as purchases can be
    // started.
    _mStoreController = &controller;
    _mExtensionProvider = &extensions;
}

PurchaseProcessingResult IAPManager::ProcessPurchase(const PurchaseEventArgs&) {
    return PurchaseProcessingResult::Complete;
}
