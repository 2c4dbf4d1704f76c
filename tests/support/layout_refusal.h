#pragma once
// A table, lookup or build that must be refused: `attempt` throws layout::Error, and its
// message names `file` and holds every one of `parts`.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/layout.h"

template <class Attempt>
void ExpectRefused(Attempt attempt, const std::string& file,
                   const std::vector<std::string>& parts) {
    try {
        attempt();
        ADD_FAILURE() << "not refused";
    } catch (const layout::Error& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find(file), std::string::npos) << message;
        for (const std::string& part : parts)
            EXPECT_NE(message.find(part), std::string::npos) << part << " not in: " << message;
    }
}
