#pragma once
// The game's in-app purchase layer: a store service that a listener initialises with a product
// list, then buys through. Each platform supplies its service; on desktop there is no store,
// so initialisation always fails there.
#include <string>
#include <utility>
#include <vector>

enum class ProductType { Consumable, NonConsumable, Subscription };

enum class InitializationFailureReason { PurchasingUnavailable, NoProductsAvailable, AppNotKnown };

enum class PurchaseFailureReason {
    PurchasingUnavailable,
    ExistingPurchasePending,
    ProductUnavailable,
    SignatureInvalid,
    UserCancelled,
    PaymentDeclined,
    DuplicateTransaction,
    Unknown,
};

struct Product {
    std::string id;
    ProductType type = ProductType::Consumable;
};

struct PurchaseEventArgs {
    Product purchasedProduct;
};

// What a listener answers for a delivered purchase: Complete tells the store it may finish
// the transaction.
enum class PurchaseProcessingResult { Complete, Pending };

// Starts purchases once the service is initialised. Owned by the service.
class IStoreController {
  public:
    virtual ~IStoreController() = default;
    virtual void InitiatePurchase(const std::string& productId) = 0;
};

// Store-specific extras. Owned by the service.
class IExtensionProvider {
  public:
    virtual ~IExtensionProvider() = default;
};

// Told the outcome of the initialisation and of each purchase, on the main thread.
class IStoreListener {
  public:
    virtual ~IStoreListener() = default;
    virtual void OnInitialized(IStoreController& controller, IExtensionProvider& extensions) = 0;
    virtual void OnInitializeFailed(InitializationFailureReason reason) = 0;
    virtual void OnInitializeFailed(InitializationFailureReason reason,
                                    const std::string& message) = 0;
    virtual PurchaseProcessingResult ProcessPurchase(const PurchaseEventArgs& purchase) = 0;
    virtual void OnPurchaseFailed(const Product& product, PurchaseFailureReason reason) = 0;
};

// The products to offer, for the standard store module.
struct ConfigurationBuilder {
    std::vector<Product> products;

    ConfigurationBuilder& AddProduct(std::string id, ProductType type) {
        products.push_back({std::move(id), type});
        return *this;
    }
};

class PurchaseService {
  public:
    virtual ~PurchaseService() = default;

    // Starts the initialisation; the outcome goes to `listener` exactly once (possibly before
    // this returns). The listener must outlive the initialisation and every purchase.
    virtual void Initialize(IStoreListener& listener,
                            const ConfigurationBuilder& configuration) = 0;

    // The service of the platform the game runs on (lives for the whole process).
    static PurchaseService& Platform();
};
