// Array handles for hosts and tests: new blocks of any element kind, their sizes and elements, and
// numbers and strings both ways.
#include <limits>
#include <stdexcept>
#include <string>

#include "gorix/Unaligned.h"
#include "gorix/gxrt.h"

namespace gxrt {

namespace {
// Creates array blocks, reads their sizes, locates elements and converts string lists both ways.
// New lays out a header of 32-bit sizes followed by packed elements, and Sizes checks a block
// against that layout before anything is read from it. Element relies on Sizes for every access,
// and OfStrings and Strings go through Element for every value. Element descriptors that are not
// gxrt's own, or that have no data size, are refused before New or Element uses them.
int32_t elementSizeOf(TypeArg element) {
    if (!element.td || !Types::IsGxrt(element.td))
        throw std::invalid_argument("gxrt::Arrays: the element descriptor is not one of gxrt's");
    const int32_t size = TypeRef::Borrow(element.td).dataSize();
    if (size <= 0)
        throw std::invalid_argument("gxrt::Arrays: the element descriptor has no data size");
    return size;
}
}  // namespace

// A size of zero or less makes the whole product 0, and an empty list gives 1. So 2 and 3 give 6,
// while 2, 0 and 5 give 0.
size_t Arrays::Count(const std::vector<int32_t>& sizes) noexcept {
    size_t count = 1;
    for (int32_t size : sizes)
        count *= size > 0 ? static_cast<size_t>(size) : 0;
    return count;
}

gorix::GXHandle Arrays::New(TypeArg element, const std::vector<int32_t>& sizes) {
    const int32_t elementSize = elementSizeOf(element);
    if (sizes.empty())
        throw std::invalid_argument("gxrt::Arrays::New: an array has at least one dimension");
    uint64_t bytes = elementSize;
    for (size_t d = 0; d < sizes.size(); ++d) {
        if (sizes[d] < 0)
            throw std::invalid_argument("gxrt::Arrays::New: dimension " + std::to_string(d + 1) + " has the size " +
                                        std::to_string(sizes[d]));
        // For elements of 8 bytes and the sizes 3 and 4 the total goes 8, 24, 96. The limit is
        // tested after each factor, so the 64-bit total cannot wrap. After a zero the total stays
        // 0, but the loop goes on and still refuses negative sizes.
        bytes = sizes[d] == 0 ? 0 : bytes * static_cast<uint64_t>(sizes[d]);
        if (bytes > kMaxBlockSize)
            throw std::bad_alloc();
    }
    bytes += gorix::ArrayHeaderSize(static_cast<int32_t>(sizes.size()));
    // Tested a second time because elements that just fit may exceed the limit once the header is
    // added.
    if (bytes > kMaxBlockSize)
        throw std::bad_alloc();
    // A zero-filled block is a valid datum of every kind gxrt makes: numbers 0, handles and paths null.
    gorix::GXHandle array = DSNewHClr(static_cast<uint32_t>(bytes));
    if (!array)
        throw std::bad_alloc();
    for (size_t d = 0; d < sizes.size(); ++d)
        gorix::storeUnaligned(*array + 4 * d, sizes[d]);
    return array;
}

std::vector<int32_t> Arrays::Sizes(gorix::GXHandle array, int32_t rank, int32_t elementSize) {
    if (rank < 1)
        throw std::invalid_argument("gxrt::Arrays: an array has at least one dimension");
    std::vector<int32_t> sizes(static_cast<size_t>(rank), 0);
    // A null handle is a valid empty array: the result has one zero for each dimension.
    if (!array)
        return sizes;
    auto block = Memory::HandleSize(array);
    if (!block)
        throw std::invalid_argument("gxrt::Arrays: not a live handle");
    const size_t header = gorix::ArrayHeaderSize(rank);
    if (*block < header)
        throw std::invalid_argument("gxrt::Arrays: the block is smaller than its " + std::to_string(rank) + " sizes");
    for (int32_t d = 0; d < rank; ++d)
        sizes[static_cast<size_t>(d)] = gorix::loadUnaligned<int32_t>(*array + 4 * d);
    for (int32_t size : sizes)
        if (size < 0)
            throw std::invalid_argument("gxrt::Arrays: a negative size in the block");
    const size_t count = Count(sizes);
    // Dividing the space avoids multiplying count by the element size, which could overflow. With
    // 20 bytes after the header and elements of 8 bytes, 2 fit and a count of 3 is refused. An
    // element size of 0 or less skips this test.
    if (elementSize > 0 && count && (*block - header) / static_cast<size_t>(elementSize) < count)
        throw std::invalid_argument("gxrt::Arrays: the block is smaller than its elements");
    return sizes;
}

void* Arrays::Element(gorix::GXHandle array, int32_t rank, TypeArg element, size_t index) {
    const int32_t elementSize = elementSizeOf(element);
    // A null array counts no elements, so every index is refused here and the handle is not
    // dereferenced below.
    if (index >= Count(Sizes(array, rank, elementSize)))
        throw std::out_of_range("gxrt::Arrays::Element: index " + std::to_string(index) + " is past the last element");
    // index counts elements across all dimensions in storage order: index 3 with elements of 8
    // bytes lies 24 bytes after the header. The address holds only while the block is neither
    // resized nor freed.
    return *array + gorix::ArrayHeaderSize(rank) + index * static_cast<size_t>(elementSize);
}

gorix::GXHandle Arrays::OfStrings(const std::vector<std::string>& values, std::vector<int32_t> sizes) {
    // Without sizes the result is a one-dimensional array as long as the list.
    if (sizes.empty())
        sizes = {static_cast<int32_t>(values.size())};
    if (Count(sizes) != values.size())
        throw std::invalid_argument("gxrt::Arrays::OfStrings: the sizes do not hold the number of values given");
    TypeRef string = Types::String();
    TypeRef type = Types::Array(string, static_cast<int32_t>(sizes.size()));
    gorix::GXHandle array = New(string, sizes);
    for (size_t i = 0; i < values.size(); ++i) {
        gorix::LStrHandle text = Memory::NewString(values[i]);
        if (!text) {
            // Frees the strings stored so far along with the array. The slots not yet filled are
            // still null from New, so a partly filled array can be disposed of.
            Types::DisposeData(type, &array);
            throw std::bad_alloc();
        }
        // From here the array owns the string handle, and disposing of the array frees it.
        gorix::storeUnaligned(Element(array, static_cast<int32_t>(sizes.size()), string, i), text);
    }
    return array;
}

std::vector<std::string> Arrays::Strings(gorix::GXHandle array, int32_t rank) {
    TypeRef string = Types::String();
    // A null array gives a count of 0 and therefore an empty list.
    const size_t count = Count(Sizes(array, rank, string.dataSize()));
    std::vector<std::string> values;
    values.reserve(count);
    for (size_t i = 0; i < count; ++i)
        values.push_back(Memory::ReadString(gorix::loadUnaligned<gorix::LStrHandle>(Element(array, rank, string, i))));
    return values;
}

}  // namespace gxrt
