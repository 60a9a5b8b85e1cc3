#pragma once
// Net-database client: keeps the service and kiosk base addresses.
#include <string>

class TNetDataOperation {
public:
    explicit TNetDataOperation(std::string baseAddress) : base_(std::move(baseAddress)) {}
    void SetKioskURL(std::string address) { kiosk_ = std::move(address); }
    const std::string& BaseURL() const { return base_; }
    const std::string& KioskURL() const { return kiosk_; }

private:
    std::string base_;
    std::string kiosk_;
};
