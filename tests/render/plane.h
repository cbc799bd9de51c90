// A small owned plane with row pointers, for feeding the pipeline's stages.
#pragma once

#include <cstdint>
#include <vector>

// rows owns the bytes, and pointers holds one pointer per row, taken at construction, in the form
// the pipeline stages accept.
struct TestPlane {
    std::vector<std::vector<uint8_t>> rows;
    std::vector<uint8_t*> pointers;

    TestPlane(uint32_t rowCount, uint32_t columns, uint8_t fill = 0)
        : rows(rowCount, std::vector<uint8_t>(columns, fill)) {
        for (auto& row : rows) pointers.push_back(row.data());
    }
    explicit TestPlane(const std::vector<std::vector<uint8_t>>& values) : rows(values) {
        for (auto& row : rows) pointers.push_back(row.data());
    }
    // The pointers are never refreshed, so a row must not be resized after construction.
    uint8_t* const* get() { return pointers.data(); }
    uint32_t rowCount() const { return static_cast<uint32_t>(rows.size()); }
    // The column count comes from the first row; an empty plane has 0.
    uint32_t columns() const { return rows.empty() ? 0 : static_cast<uint32_t>(rows[0].size()); }
};
