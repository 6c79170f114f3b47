// Arrays: host array blocks and sub-array views walked in row-major order, with block copies for primitives.
#include "convert/Arrays.h"
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include "clr/Bound.h"
#include "clr/Box.h"
#include "clr/ManagedException.h"
#include "clr/Method.h"
#include "clr/Reflection.h"
#include "convert/Allocation.h"
#include "convert/ArrayBounds.h"
#include "convert/Clusters.h"
#include "convert/DatumSize.h"
#include "convert/GXConvert.h"
#include "convert/HostData.h"
#include "convert/ManagedElements.h"
#include "convert/Nesting.h"
#include "convert/TypeHint.h"
#include "ids/DomainLifecycle.h"
#include "errors/DNError.h"
#include "gorix/Records.h"
#include "native/HostRuntime.h"

namespace convert {

namespace {
using gorix::IgxArrayTypeDescriptor;
using gorix::IgxTypeDescriptor;

/// The platform's limit on the rank of a managed array.
constexpr int32_t kMaxRank = 32;

/// The array interface of a descriptor, its element descriptor, its dimension information and its
/// element size, checked against the element's kind before any block is read or written. Both
/// references are released whatever happens.
class ArrayShape {
public:
    explicit ArrayShape(native::DescriptorView td) : m_array(td.query<IgxArrayTypeDescriptor>()) {
        if (!m_array)
            invalidHostData("an array descriptor without its interface");
        IgxTypeDescriptor* element = nullptr;
        const int32_t status = m_array->lpVtbl->GetElementDescriptor(m_array.get(), &element);
        m_element = native::DescriptorRef<IgxTypeDescriptor>::adopt(element);
        native::checkStatus(status);
        if (!m_element)
            invalidHostData("an array without its element descriptor");
        int32_t first = 0, isSubArray = 0;
        native::checkStatus(m_array->lpVtbl->GetDimensionInfo(m_array.get(), &first, &isSubArray, &m_rank));
        if (m_rank < 1 || m_rank > kMaxRank)
            invalidHostData("an array rank outside 1 to 32");
        m_isSubArray = isSubArray != 0;
        const native::DescriptorView e(m_element);
        m_elementSize = e.dataSize();
        if (m_elementSize < 0)
            invalidHostData("a negative element size");
        DatumSize::check(e, e.kind(), m_elementSize);
    }

    native::DescriptorView array() const noexcept { return native::DescriptorView(m_array); }
    /// The element descriptor, its size checked against its kind.
    native::DescriptorView element() const noexcept { return native::DescriptorView(m_element).sizeChecked(); }
    int32_t rank() const noexcept { return m_rank; }
    bool isSubArray() const noexcept { return m_isSubArray; }
    /// GetDataSize of the element descriptor: not negative, and not below what the element's kind needs.
    int32_t elementSize() const noexcept { return m_elementSize; }

private:
    native::DescriptorRef<IgxArrayTypeDescriptor> m_array;
    native::DescriptorRef<IgxTypeDescriptor> m_element;
    int32_t m_rank = 0;
    bool m_isSubArray = false;
    int32_t m_elementSize = 0;
};

/// The bytes the elements of a host block occupy; unbounded for a sub-array, whose owner's extent is
/// not known.
class ElementRange {
public:
    ElementRange() noexcept = default;
    ElementRange(const void* begin, uint64_t bytes) : m_bounded(true), m_begin(reinterpret_cast<uintptr_t>(begin)) {
        if (__builtin_add_overflow(m_begin, bytes, &m_end))
            invalidHostData("an array block past the end of memory");
    }
    /// Fails before anything reads or writes bytes at p that are not all inside the range.
    void check(const void* p, uint64_t bytes) const {
        const auto a = reinterpret_cast<uintptr_t>(p);
        if (m_bounded && (a < m_begin || a > m_end || m_end - a < bytes))
            invalidHostData("an element outside its array block");
    }

private:
    bool m_bounded = false;
    uintptr_t m_begin = 0;
    uintptr_t m_end = 0;
};

/// A managed element type copied as one block, with its width and the host kind whose bytes it has.
struct BlockType {
    MonoClass* (*klass)();
    int32_t width;
    int32_t kind;
};

// In the order they are tested.
const BlockType kBlockTypes[] = {
    {&mono_get_int32_class, 4, gorix::kI32},  {&mono_get_uint32_class, 4, gorix::kU32},
    {&mono_get_double_class, 8, gorix::kF64}, {&mono_get_single_class, 4, gorix::kF32},
    {&mono_get_int16_class, 2, gorix::kI16},  {&mono_get_uint16_class, 2, gorix::kU16},
    {&mono_get_int64_class, 8, gorix::kI64},  {&mono_get_uint64_class, 8, gorix::kU64},
    {&mono_get_char_class, 2, gorix::kU16},   {&mono_get_byte_class, 1, gorix::kU8},
    {&mono_get_sbyte_class, 1, gorix::kI8},
};

const BlockType* blockTypeOf(MonoClass* klass) noexcept {
    for (const BlockType& t : kBlockTypes)
        if (t.klass() == klass)
            return &t;
    return nullptr;
}

/// The block type whose class a number of the host kind is read as without a hint (a U16 is a
/// UInt16, not a Char); null for other kinds.
const BlockType* blockTypeOfKind(int32_t kind) noexcept {
    for (const BlockType& t : kBlockTypes)
        if (t.kind == kind)
            return &t;  // the first of a kind is its own class
    return nullptr;
}

/// Whether a block of the type's bytes is the host's own data: the element kind holds exactly those
/// bytes. Anything else would read or write past the elements or reinterpret them, so it goes
/// element by element through the conversions instead.
bool copiesAsBlock(const BlockType& type, const ArrayShape& shape, int32_t elementSize) {
    return elementSize == type.width && shape.element().kind() == type.kind;
}

/// What writing an array of a class needs of it. Each fact costs a runtime call (the vector test a
/// look-up under the runtime's lock), so each thread remembers the classes it met last, until a
/// domain unloads.
struct ArrayClassFacts {
    int32_t rank = 0;
    MonoClass* element = nullptr;  ///< null when the class is not an array's
    bool vector = false;           ///< one dimension from 0
};

const ArrayClassFacts& arrayFactsOf(MonoClass* klass) {
    thread_local ids::AddressMemo<MonoClass, ArrayClassFacts, 16> seen;
    return seen.get(klass, [](MonoClass* k) {
        ArrayClassFacts facts{static_cast<int32_t>(mono_class_get_rank(k)), nullptr, false};
        if (facts.rank > 0) {
            facts.element = mono_class_get_element_class(k);
            facts.vector = k == mono_array_class_get(facts.element, 1);
        }
        return facts;
    });
}

const clr::Bound<MonoClass*> g_arrayClass{[] { return clr::corlibClass("System", "Array"); }};

const clr::Bound<clr::Method> g_arrayCreateInstance{[] {
    return clr::Method(g_arrayClass, "CreateInstance(System.Type,int[])");
}};
const clr::Bound<clr::Method> g_arrayGetLength{[] { return clr::Method(g_arrayClass, "GetLength(int)"); }};
const clr::Bound<clr::Method> g_arrayGetLowerBound{[] { return clr::Method(g_arrayClass, "GetLowerBound(int)"); }};

/// Array.CreateInstance(Type, int[]): its failures (a negative size, an element type that cannot
/// have arrays) are the platform's.
MonoArray* createInstance(MonoObject* elementType, const int32_t* sizes, int32_t rank) {
    // The platform's own refusal of a negative size names neither the size nor its dimension.
    for (int32_t d = 0; d < rank; ++d)
        if (sizes[d] < 0)
            throw clr::ManagedException(clr::newPlatformException(
                "System", "ArgumentOutOfRangeException",
                "Dimension " + std::to_string(d + 1) + " of the host array has the size " + std::to_string(sizes[d]) +
                    "; an array size cannot be negative."));
    MonoArray* lengths = mono_array_new(mono_domain_get(), mono_get_int32_class(), static_cast<uintptr_t>(rank));
    std::memcpy(mono_array_addr(lengths, int32_t, 0), sizes, sizeof(int32_t) * static_cast<size_t>(rank));
    void* args[] = {elementType, lengths};
    return reinterpret_cast<MonoArray*>(g_arrayCreateInstance->invoke(nullptr, args));
}

/// The conversions of the elements, as GXConvert makes them. A cluster element's list and sizes are
/// asked once for the whole array rather than once per element: the descriptor is the same for all.
class ElementConversion {
public:
    ElementConversion(const Context& cx, native::DescriptorView element, bool many) : m_cx(cx), m_element(element) {
        if (many && element.kind() == gorix::kCluster)
            m_cluster.emplace(element);
    }
    MonoObject* read(void* p, const TypeHint& hint) const {
        if (!m_cluster)
            return GXConvert::convertToObject(m_cx, p, m_element, hint);
        if (!p)
            invalidHostData("no data location");
        return hint.apply(m_cluster->read(m_cx, p));
    }
    /// Whether elements are read through the clusters' layout, without asking the element's kind.
    bool readsByLayout() const noexcept { return m_cluster.has_value(); }
    void write(MonoObject* value, void* p) const {
        if (!m_cluster)
            return GXConvert::convertToGXType(m_cx, value, p, m_element);
        if (!p)
            return;
        m_element.resetData(p);
        if (value)
            m_cluster->write(m_cx, value, p);
    }

private:
    const Context& m_cx;
    native::DescriptorView m_element;
    std::optional<Clusters::Layout> m_cluster;
};

/// The bounds and current indices of a walk over a managed array, of which only the first rank
/// entries are made: clearing all 32 the platform allows is a cost every conversion of a vector paid.
class Dimensions {
public:
    explicit Dimensions(int32_t rank) noexcept {
        for (int32_t d = 0; d < rank; ++d) {
            new (&m_storage.bounds[d]) ArrayBounds();
            m_indices[d] = 0;
        }
    }
    Dimensions(const Dimensions&) = delete;
    Dimensions& operator=(const Dimensions&) = delete;
    ArrayBounds* bounds() noexcept { return m_storage.bounds; }
    int32_t* indices() noexcept { return m_indices; }

private:
    union Storage {
        Storage() noexcept {}
        ArrayBounds bounds[kMaxRank];
    } m_storage;
    int32_t m_indices[kMaxRank];
};

/// Address arithmetic on host data, in bytes; wraps like the host's own pointers would.
void* offset(const void* p, int64_t bytes) noexcept {
    return reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(p) + static_cast<uintptr_t>(bytes));
}

/// Where the host's elements are and how many there are.
struct HostElements {
    int32_t sizes[kMaxRank] = {};
    int32_t count = 0;
    void* first = nullptr;
    const uint8_t* view = nullptr;  ///< the SubArray record of a sub-array
    ElementRange range;
};

HostElements locate(void* data, const ArrayShape& shape, int32_t elementSize) {
    HostElements h;
    const int32_t r = shape.rank();
    if (shape.isSubArray()) {
        h.view = loadUnaligned<const uint8_t*>(data);
        if (!h.view)
            invalidHostData("a null sub-array record");
        const uint8_t* dims = h.view + offsetof(gorix::SubArray, dims);
        for (int32_t d = 0; d < r; ++d)
            h.sizes[d] = loadUnaligned<int32_t>(dims + sizeof(gorix::SubArrayDim) * d);
        h.count = ArrayBounds::totalElements(r, dims, sizeof(gorix::SubArrayDim));
        void* first = loadUnaligned<void*>(h.view);
        if (h.count > 0 && !first)
            invalidHostData("a sub-array without elements");
        h.first = shape.element().alignData(first);
        return h;
    }
    auto handle = loadUnaligned<gorix::GXHandle>(data);
    if (!handle)
        return h;  // a null handle: every size 0, nothing to read
    uint8_t* block = *handle;
    if (!block)
        invalidHostData("an array handle without a block");
    for (int32_t d = 0; d < r; ++d)
        h.sizes[d] = loadUnaligned<int32_t>(block + 4 * d);
    h.count = ArrayBounds::totalElements(r, block, 4);
    uint8_t* elements = block + gorix::ArrayHeaderSize(r);
    h.range = ElementRange(elements, h.count > 0 ? uint64_t(h.count) * uint64_t(elementSize) : 0);
    h.first = shape.array().alignData(elements);
    return h;
}

/// A new managed vector of the type holding a copy of the host's elements.
MonoObject* copyBlock(const BlockType& type, const HostElements& h) {
    const size_t bytes = size_t(h.count) * size_t(type.width);
    h.range.check(h.first, bytes);
    MonoArray* result = Allocation::vector(type.klass(), uintptr_t(h.count));
    if (!result)
        throw std::bad_alloc();  // the runtime could not make the array (the memcpy would write through null)
    std::memcpy(mono_array_addr_with_size(result, type.width, 0), h.first, bytes);
    return reinterpret_cast<MonoObject*>(result);
}

/// Sizes whose product passes 2^30 without being zero are not an array the converter can make.
void checkCount(const HostElements& h, int32_t rank) {
    if (h.count >= 0)
        return;
    for (int32_t d = 0; d < rank; ++d)
        if (h.sizes[d] <= 0)
            return;  // a negative size fails in the platform's array creation; a zero one is empty
    invalidHostData("an element count that overflows");
}

/// The address of the element at the indices of a sub-array view.
void* viewElement(const HostElements& h, const int32_t* indices, int32_t rank, native::DescriptorView element) {
    const uint8_t* dims = h.view + offsetof(gorix::SubArray, dims);
    int64_t distance = 0;
    for (int32_t d = 0; d < rank; ++d)
        distance += int64_t{indices[d]} * loadUnaligned<int32_t>(dims + sizeof(gorix::SubArrayDim) * d + sizeof(int32_t));
    return element.alignData(offset(loadUnaligned<void*>(h.view), distance));
}
}  // namespace

MonoObject* Arrays::fromGXArrayType(const Context& cx, void* data, native::DescriptorView td, const TypeHint& hint) {
    const Nesting level(cx);
    ArrayShape shape(td);
    const int32_t r = shape.rank();
    const int32_t e = shape.elementSize();
    const HostElements h = locate(data, shape, e);
    checkCount(h, r);
    const native::DescriptorView element = shape.element();
    const ElementConversion convert(cx, element, h.count > 1);

    // The element type: the hint's, else that of the first element's own value.
    MonoObject* elementType = hint.type() ? clr::reflect::elementType(hint.type()) : nullptr;
    MonoObject* firstValue = nullptr;
    const bool converted = !hint.type() && h.count > 0;
    bool blockWeighed = false;
    if (converted) {
        h.range.check(h.first, uint64_t(e));
        std::optional<native::KnownDescriptor> known;
        if (!convert.readsByLayout()) {
            // Converting the first element asks its kind. Asked here, the kind of a plain number
            // already names the value's class (the kind's own without a hint), so a vector of them
            // is copied without converting any value.
            known = native::KnownDescriptor{element.get(), element.kind()};
            const BlockType* type = blockTypeOfKind(known->kind);
            if (type && !shape.isSubArray() && r == 1) {
                if (!h.first)
                    invalidHostData("no data location");
                blockWeighed = true;
                if (copiesAsBlock(*type, shape, e))
                    return copyBlock(*type, h);
            }
        }
        firstValue = known ? GXConvert::convertToObject(
                                 cx, h.first, native::DescriptorView(element.get(), &*known).sizeChecked(), TypeHint())
                           : convert.read(h.first, TypeHint());
        if (firstValue)
            elementType = clr::typeObject(clr::classOf(firstValue));
    }
    if (!elementType)
        elementType = clr::typeObject(mono_get_object_class());

    if (!blockWeighed && !shape.isSubArray() && r == 1 && h.count > 0) {
        const BlockType* type = blockTypeOf(clr::classOfType(elementType));
        if (type && copiesAsBlock(*type, shape, e))
            return copyBlock(*type, h);
    }

    MonoArray* result = createInstance(elementType, h.sizes, r);
    const ManagedElements out(result);
    const TypeHint elementHint = TypeHint::of(elementType);
    Dimensions dims(r);
    ArrayBounds* const bounds = dims.bounds();
    int32_t* const indices = dims.indices();
    for (int32_t d = 0; d < r; ++d)
        bounds[d].numElems = h.sizes[d];
    void* p = h.first;
    for (int32_t i = 0; i < h.count; ++i) {
        h.range.check(p, uint64_t(e));
        MonoObject* value = i == 0 && converted ? firstValue : convert.read(p, elementHint);
        out.set(uintptr_t(i), indices, r, value);
        if (!ArrayBounds::incIndices(indices, r, r - 1, bounds, false))
            break;
        p = shape.isSubArray() ? viewElement(h, indices, r, element) : element.alignData(offset(p, e));
    }
    return reinterpret_cast<MonoObject*>(result);
}

void Arrays::toArrayCode(const Context& cx, MonoObject* value, void* data, native::DescriptorView td) {
    const Nesting level(cx);
    ArrayShape shape(td);
    const int32_t r = shape.rank();
    const ArrayClassFacts facts = arrayFactsOf(clr::classOf(value));  // a copy: elements may be arrays
    if (facts.rank == 0)
        clr::throwInvalidCast();
    if (facts.rank != r)
        throw errors::DNError(errors::Conversion);
    auto* array = reinterpret_cast<MonoArray*>(value);
    const int32_t e = shape.elementSize();
    const uintptr_t n = mono_array_length(array);

    // Shape of the managed array: a vector has one dimension from 0; others are asked.
    Dimensions dims(r);
    ArrayBounds* const bounds = dims.bounds();
    int32_t* const indices = dims.indices();
    const bool vector = facts.vector;
    if (vector) {
        bounds[0].numElems = static_cast<int32_t>(n);
    } else {
        for (int32_t d = 0; d < r; ++d) {
            void* args[] = {&d};
            bounds[d].numElems = clr::unbox<int32_t>(g_arrayGetLength->invoke(array, args));
            bounds[d].lBound = clr::unbox<int32_t>(g_arrayGetLowerBound->invoke(array, args));
            indices[d] = bounds[d].lBound;
        }
    }

    // One block copy, or the element conversions: those of many clusters make the clusters' layout,
    // which checks their elements, before the handle is touched.
    const native::DescriptorView element = shape.element();
    const BlockType* copied = nullptr;
    if (!shape.isSubArray() && vector && n > 0) {
        const BlockType* type = blockTypeOf(facts.element);
        if (type && copiesAsBlock(*type, shape, e))
            copied = type;
    }
    std::optional<ElementConversion> convert;
    if (!copied)
        convert.emplace(cx, element, n > 1);

    const uint64_t header = gorix::ArrayHeaderSize(r);
    const uint64_t blockSize = header + uint64_t(n) * uint64_t(e);
    if (blockSize > UINT32_MAX)
        throw std::bad_alloc();
    auto handle = loadUnaligned<gorix::GXHandle>(data);
    if (handle) {
        const int64_t a = td.dataSize();
        native::checkStatus(td.get()->lpVtbl->PrepareResize(td.get(), data, offset(data, 4 * a)));
        if (const int32_t status = native::call<native::DSSetHSzClr>(handle, static_cast<uint32_t>(blockSize)))
            throw errors::DNError(status);
    } else {
        handle = native::call<native::DSNewHClr>(static_cast<uint32_t>(blockSize));
        if (!handle)
            throw std::bad_alloc();  // the host's memory manager refused the block
        storeUnaligned<gorix::GXHandle>(data, handle);
    }
    uint8_t* block = *handle;
    if (!block)
        invalidHostData("an array handle without a block");
    for (int32_t d = 0; d < r; ++d)
        storeUnaligned<int32_t>(block + 4 * d, bounds[d].numElems);
    const ElementRange range(block + header, uint64_t(n) * uint64_t(e));
    void* p = element.alignData(block + header);

    if (copied) {
        const size_t bytes = size_t(n) * size_t(copied->width);
        range.check(p, bytes);
        std::memcpy(p, mono_array_addr_with_size(array, copied->width, 0), bytes);
        return;
    }

    const ManagedElements in(array);
    for (uintptr_t i = 0; i < n; ++i) {
        range.check(p, uint64_t(e));
        convert->write(in.get(i, indices, r), p);
        if (!ArrayBounds::incIndices(indices, r, r - 1, bounds, false))
            break;
        p = element.alignData(offset(p, e));
    }
}

}  // namespace convert
