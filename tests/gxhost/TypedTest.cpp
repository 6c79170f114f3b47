// The typed layer: overloads chosen from argument types, values both ways, identifiers owned by Refs.
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>
#include "support/LiveGuard.h"
#include "support/Runtime.h"
#include "support/ThreadRun.h"

namespace {

using gxhost::Ref;

/// Live identifiers of every domain when made; the test fails when they differ at its end.
class Typed : public ::testing::Test {
protected:
    gxhost::Runtime& rt = test::runtime();
    void SetUp() override {
        rt.defaultAgent();  // its own identifier, made once per process
        m_before = rt.liveObjectIds();
    }
    void TearDown() override { EXPECT_EQ(rt.liveObjectIds(), m_before) << "identifiers left live"; }

private:
    int64_t m_before = 0;
};

/// The result's text, or the failure's message when the call throws: a table's rows expect either.
std::string textOrFailure(const std::function<Ref()>& call) {
    try {
        return call().toString();
    } catch (const gxhost::Error& e) {
        return e.what();
    }
}

TEST_F(Typed, OverloadsFollowTheArgumentTypes) {
    gxhost::Type math = rt.type("System.Math");
    // Each call would land elsewhere (or nowhere) if the layer passed arity alone or one fixed type.
    EXPECT_EQ(math.call("Max", 3, 5).as<int>(), 5);
    EXPECT_EQ(math.call("Max", int64_t{1} << 40, int64_t{2}).as<int64_t>(), int64_t{1} << 40);
    EXPECT_EQ(math.call("Max", 3, int64_t{5}).typeName(), "System.Int64");  // widened, as C# does
    EXPECT_EQ(math.call("Max", 2.5, 1.5).as<double>(), 2.5);
    EXPECT_EQ(math.call("Max", uint8_t{7}, uint8_t{9}).typeName(), "System.Byte");
    EXPECT_EQ(math.call("Round", 2.567, 2).as<double>(), 2.57);
    EXPECT_EQ(math.call("Round", 2.5).as<double>(), 2.0);  // banker's rounding: Round(Double)
    EXPECT_EQ(math.call("Abs", -4.0f).typeName(), "System.Single");
}

TEST_F(Typed, GenericCallsChooseByArgumentTypes) {
    // Max(Byte, Byte) comes first by arity; the int32 arguments fit Max(Int32, Int32) alone.
    EXPECT_EQ(rt.callStatic("mscorlib", "System.Math", "Max", {3, 5}).asInt32(), 5);
    gxhost::Object text = rt.string("a,b");
    EXPECT_EQ(rt.call(text, "Contains", {std::string("b")}).asBool(), true);
    EXPECT_EQ(rt.callStatic("mscorlib", "System.String", "Concat", {text, std::string("!")}).asString(), "a,b!");
    // An int32 or a bool for an object parameter goes boxed, not as the address of its bits.
    EXPECT_EQ(rt.callStatic("mscorlib", "System.String", "Concat", {7, true}).asString(), "7True");
}

TEST_F(Typed, GenericInferenceAndParamsFromPlainArguments) {
    gxhost::Type linq = rt.type("System.Linq.Enumerable", "System.Core");
    // Reverse<Double> inferred from Double[]'s IEnumerable<Double>; ToArray<Double> from the iterator's.
    EXPECT_EQ(linq.call("ToArray", linq.call("Reverse", std::vector<double>{1, 2, 3})).as<std::vector<double>>(),
              (std::vector<double>{3, 2, 1}));
    Ref list = rt.type("System.Collections.Generic.List`1[[System.Int32]]").create();
    for (int i : {4, 5})
        list.call("Add", i);
    EXPECT_EQ(linq.call("Count", list).as<int>(), 2);
    // DataRowCollection.Add(params object[]) beside Add(DataRow).
    Ref table = rt.type("System.Data.DataTable", "System.Data").create();
    Ref columns = table.get("Columns");
    columns.call("Add", "n", rt.type("System.Int32").get("MaxValue").call("GetType"));
    columns.call("Add", "s");
    Ref rows = table.get("Rows");
    rows.call("Add", 1, "x");
    ASSERT_EQ(rows.get("Count").as<int>(), 1);
    EXPECT_EQ(rows.item(0).item(0).as<int>(), 1);
    EXPECT_EQ(rows.item(0).item(1).as<std::string>(), "x");
}

TEST_F(Typed, ANullArgumentChoosesAsTheNullLiteral) {
    gxhost::Type nulls = rt.type("Selection.Nulls", "Selection");
    gxhost::Type text = rt.type("System.String");
    gxhost::Type methods = rt.type("Selection.Methods", "Selection");
    struct Case {
        const char* label;
        std::function<Ref()> call;
        const char* expected;  // the result's text, or a piece of the failure's message
    };
    const Case cases[] = {
        {"Concat(string, string) over (object, object)", [&] { return text.call("Concat", nullptr, "b"); }, "b"},
        {"Concat(object, object) for an int beside it", [&] { return text.call("Concat", nullptr, 5); }, "5"},
        {"an empty Ref is a null too", [&] { return text.call("Concat", Ref(), Ref()); }, ""},
        {"f(string) over f(object)", [&] { return nulls.call("Take", nullptr); }, "string"},
        {"f(string) and f(StringBuilder) refused", [&] { return nulls.call("Unrelated", nullptr); },
         "More than one method fits Unrelated(null)"},
        {"Nullable<int> takes it", [&] { return nulls.call("Count", nullptr); }, "no count"},
        {"int refuses it", [&] { return nulls.call("Plain", nullptr); }, "method Plain(null)"},
        {"T from a null alone is not inferred", [&] { return methods.call("Echo", nullptr); }, "method Echo(null)"},
        {"T from the other argument", [&] { return nulls.call("Tag", 4, nullptr); }, "Int32 4 untagged"},
        {"an int widened to long beside it", [&] { return nulls.call("Wide", 3, nullptr); }, "long 3 untagged"},
        {"an int widened to double beside it", [&] { return nulls.call("Real", 2, nullptr); }, "double 2 untagged"},
        {"a short to the nearer of int and long", [&] { return nulls.call("Nearest", int16_t{3}, nullptr); }, "int 3"},
        {"a params element", [&] { return methods.call("Join", ",", "a", nullptr); }, "params a,"},
        {"past the arguments kept in the frame",
         [&] { return methods.call("Join", ",", "a", "b", "c", "d", "e", "f", "g", nullptr); }, "params a,b,c,d,e,f,g,"},
    };
    for (const Case& c : cases) {
        const std::string got = textOrFailure(c.call);
        EXPECT_NE(got.find(c.expected), std::string::npos) << c.label << ": " << got;
        if (!*c.expected) {
            EXPECT_EQ(got, "") << c.label;
        }
    }
    // An indexer reaches get_Item(String) with a null, whose own check then refuses it.
    Ref map = rt.type("System.Collections.Generic.Dictionary`2[[System.String],[System.Int32]]").create();
    EXPECT_EQ(test::errorOf([&] { map.item(nullptr); }).exceptionType(), "System.ArgumentNullException");
    // A shape with a null is not the shape with an object there, in either order of first calls.
    Ref boxed = rt.type("System.Int32").get("MaxValue");
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(nulls.call("Take", boxed).as<std::string>(), "object");
        EXPECT_EQ(nulls.call("Take", nullptr).as<std::string>(), "string");
    }
    // A raw call names its types: System.Object for a null keeps Take(Object), as it always did.
    std::vector<gxhost::Id> ids = {0, 0};
    rt.defaultAgent().invokeMethod(gxhost::kInvokeStatic, std::string("Selection"), std::nullopt, "Selection.Nulls",
                                   0, "Take", {std::nullopt, std::string("System.Object")}, {}, ids);
    EXPECT_EQ(Ref::adopt(rt.defaultAgent(), ids[0]).as<std::string>(), "object");
}

TEST_F(Typed, ConstructorsChooseFromTheArgumentTypes) {
    gxhost::Type builder = rt.type("System.Text.StringBuilder");
    gxhost::Type made = rt.type("Selection.Made", "Selection");
    gxhost::Type spot = rt.type("Selection.Spot", "Selection");
    struct Case {
        const char* label;
        std::function<Ref()> create;
        const char* expected;  // a piece of the object's text, or of the failure's message
    };
    const Case cases[] = {
        {"StringBuilder(String) for a null, never (Int32)", [&] { return builder.create(nullptr).call("Append", "x"); },
         "x"},
        {"an int is the capacity", [&] { return builder.create(16).get("Capacity"); }, "16"},
        {"an int widened to long", [&] { return made.create(3); }, "long 3"},
        {"a string exactly", [&] { return made.create("s"); }, "string s"},
        {"an int[] assigned to IEnumerable<Int32>",
         [&] { return rt.type("System.Collections.Generic.List`1[[System.Int32]]").create(std::vector<int>{7, 8}).get("Count"); },
         "2"},
        {"an empty Ref is a null too, refused between unrelated types", [&] { return made.create(Ref()); },
         "More than one constructor fits Selection.Made(null)"},
        {"a params array filled", [&] { return made.create(u'c', 1, 2); }, "params c2"},
        {"an optional parameter left out", [&] { return made.create(true); }, "defaults True!"},
        {"past the arguments kept in the frame", [&] { return made.create(u'c', 1, 2, 3, 4, 5, 6, 7, 8); },
         "params c8"},
        {"none fits", [&] { return made.create(2.5, 2.5); }, "Constructor on type 'Selection.Made' not found"},
        {"a value type's default", [&] { return spot.create(); }, "spot 0"},
        {"a value type's constructor", [&] { return spot.create(int16_t{4}); }, "spot 4"},
    };
    // Three rounds: a shape's choice is kept from its second call on and serves the third.
    for (int round = 0; round < 3; ++round) {
        for (const Case& c : cases) {
            const std::string got = textOrFailure(c.create);
            EXPECT_NE(got.find(c.expected), std::string::npos) << c.label << " (round " << round << "): " << got;
        }
    }
    // A constructor's own failure reaches the caller as the raw construction reports it, kept choice or not.
    gxhost::Type refusing = rt.type("Selection.Refusing", "Selection");
    const gxhost::Error rawRefusal = test::errorOf([&] {
        Ref seven = rt.type("System.Convert").call("ToInt32", 7);
        std::vector<gxhost::Id> one = {seven.id()};
        rt.defaultAgent().createInstance(std::string("Selection"), std::nullopt, "Selection.Refusing", {}, one);
    });
    for (int round = 0; round < 3; ++round) {
        const gxhost::Error typed = test::errorOf([&] { refusing.create(7); });
        EXPECT_EQ(typed.code(), rawRefusal.code()) << typed.what();
        EXPECT_EQ(typed.exceptionType(), "System.ArgumentOutOfRangeException") << typed.what();
        EXPECT_EQ(typed.exceptionType(), rawRefusal.exceptionType());
        EXPECT_EQ(std::string(typed.what()), std::string(rawRefusal.what()));
    }
    // Not found: the code the raw construction gives for it.
    const gxhost::Error raw = test::errorOf([&] {
        Ref d = rt.type("System.Double").call("Parse", "2.5");
        std::vector<gxhost::Id> two = {d.id(), d.id()};
        rt.defaultAgent().createInstance(std::string("Selection"), std::nullopt, "Selection.Made", {}, two);
    });
    EXPECT_EQ(test::errorOf([&] { made.create(2.5, 2.5); }).code(), raw.code()) << raw.what();
    // The raw construction keeps the platform's binder: a null is ambiguous there.
    std::vector<gxhost::Id> nullId = {0};
    EXPECT_NE(std::string(test::errorOf([&] {
                              rt.defaultAgent().createInstance(std::string("mscorlib"), std::nullopt,
                                                               "System.Text.StringBuilder", {}, nullId);
                          }).what())
                  .find("Ambiguous"),
              std::string::npos);
    // A shape with a null is not the shape with an object there, in either order.
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(made.create(rt.type("System.Text.StringBuilder").create()).toString(), "builder");
        EXPECT_EQ(made.create(std::string("t")).toString(), "string t");
        EXPECT_NE(test::errorOf([&] { made.create(nullptr); }).what(), std::string());
    }
}

TEST_F(Typed, ObjectsAreCreatedCalledAndRead) {
    Ref sb = rt.type("System.Text.StringBuilder").create("ab");
    sb.call("Append", 42);
    sb.call("Append", u'!');
    sb.set("Capacity", 64);
    EXPECT_EQ(sb.get("Capacity").as<int>(), 64);
    EXPECT_EQ(sb.get("Length").as<int>(), 5);
    EXPECT_EQ(sb.call("ToString").as<std::string>(), "ab42!");
    EXPECT_EQ(sb.typeName(), "System.Text.StringBuilder");
    EXPECT_EQ(rt.type("System.Int32").get("MaxValue").as<int>(), 2147483647);  // a static field
}

TEST_F(Typed, ValuesRoundTrip) {
    // Through an object[] element, which holds any value unchanged.
    Ref list = rt.type("System.Collections.ArrayList").create();
    auto back = [&](auto value) {
        list.call("Clear");
        list.call("Add", value);
        return list.item(0);
    };
    EXPECT_EQ(back(int8_t{-8}).as<int8_t>(), -8);
    EXPECT_EQ(back(uint16_t{65535}).as<uint16_t>(), 65535);
    EXPECT_EQ(back(uint64_t{18446744073709551615u}).as<uint64_t>(), 18446744073709551615u);
    EXPECT_EQ(back(int64_t{-5}).as<int>(), -5);  // any integer that fits
    EXPECT_EQ(back(1.5f).as<float>(), 1.5f);
    EXPECT_EQ(back(true).as<bool>(), true);
    EXPECT_EQ(back(u'\u00e9').as<char16_t>(), u'\u00e9');
    EXPECT_EQ(back(std::string("h\xc3\xa9llo")).as<std::string>(), "h\xc3\xa9llo");
    EXPECT_EQ(back(std::string_view("sv")).as<std::string>(), "sv");
    EXPECT_EQ(back(std::vector<double>{1, 2, 3}).as<std::vector<double>>(), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(back(std::vector<std::string>{"a", "b"}).as<std::vector<std::string>>(),
              (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(back(std::vector<bool>{true, false}).as<std::vector<bool>>(), (std::vector<bool>{true, false}));
    const auto when = std::chrono::system_clock::time_point(std::chrono::seconds(946684800)) +
                      std::chrono::microseconds(123456);
    EXPECT_EQ(back(when).as<std::chrono::system_clock::time_point>(), when);
    EXPECT_EQ(back(when).toString().substr(0, 10), "01/01/2000");
    const std::string maxDecimal = "79228162514264337593543950335";
    EXPECT_EQ(back(gxhost::Decimal{maxDecimal}).as<gxhost::Decimal>().text, maxDecimal);
    EXPECT_EQ(back(gxhost::Decimal{"-0.0001"}).as<gxhost::Decimal>().text, "-0.0001");
    EXPECT_EQ(back(gxhost::Enum{"System.IO.FileMode", "Open"}).as<int>(), 3);
    EXPECT_EQ(back(gxhost::Enum{"System.IO.FileMode", "Open"}).typeName(), "System.IO.FileMode");
    EXPECT_EQ(back(nullptr).as<std::optional<int>>(), std::nullopt);
    EXPECT_EQ(back(7).as<std::optional<int>>(), 7);
}

TEST_F(Typed, RefusalsNameWhatCame) {
    Ref text = rt.type("System.String").create(u'x', 3);
    EXPECT_EQ(text.as<std::string>(), "xxx");
    gxhost::Error e = test::errorOf([&] { text.as<int>(); });
    EXPECT_NE(std::string(e.what()).find("System.String, not System.Int32"), std::string::npos) << e.what();
    e = test::errorOf([&] { rt.type("System.Int64").get("MaxValue").as<int>(); });
    EXPECT_NE(std::string(e.what()).find("does not fit a System.Int32"), std::string::npos) << e.what();
    e = test::errorOf([&] { Ref().as<int>(); });
    EXPECT_NE(std::string(e.what()).find("null"), std::string::npos) << e.what();
    e = test::errorOf([&] { rt.type("System.Int32").call("Parse", "nope"); });
    EXPECT_EQ(e.exceptionType(), "System.FormatException") << e.what();
}

TEST_F(Typed, IndexersEnumerationAndDisposal) {
    Ref list = rt.type("System.Collections.Generic.List`1[[System.Int32]]").create();
    for (int i : {3, 1, 2})
        list.call("Add", i);
    list.setItem(0, 30);
    EXPECT_EQ(list.item(0).as<int>(), 30);
    std::vector<int> seen;
    for (Ref item : list.each())
        seen.push_back(item.as<int>());
    EXPECT_EQ(seen, (std::vector<int>{30, 1, 2}));
    Ref stream = rt.type("System.IO.MemoryStream").create();
    stream.dispose();
    EXPECT_FALSE(stream.get("CanRead").as<bool>());
}

TEST_F(Typed, RefsFreeTheirIdentifierOnceOnEveryPath) {
    const int64_t before = rt.liveObjectIds();
    {
        Ref a = rt.type("System.Object").create();
        Ref b = a;             // shared
        Ref c = std::move(b);  // moved: b is null
        EXPECT_TRUE(b.isNull());
        EXPECT_EQ(c.id(), a.id());
        EXPECT_EQ(rt.liveObjectIds(), before + 1);
        test::errorOf([&] { a.call("NoSuchMethod", 1, "x"); });  // arguments freed after a failure
        EXPECT_EQ(rt.liveObjectIds(), before + 1);
        // A value that cannot be made after one that was: what was made goes, once.
        test::errorOf([&] { a.call("Equals", 1, gxhost::Enum{"No.Such.Enum", "A"}); });
        test::errorOf([&] { a.call("Equals", "x", 2, gxhost::Enum{"No.Such.Enum", "A"}, 3, 4, 5, 6, 7, 8, 9); });
        EXPECT_EQ(rt.liveObjectIds(), before + 1);
        // Past the arguments a call keeps as objects, each value gets an identifier of its own.
        EXPECT_EQ(rt.type("System.String").call("Concat", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", a).as<std::string>(),
                  "abcdefghijSystem.Object");
        EXPECT_EQ(rt.liveObjectIds(), before + 1);
    }
    EXPECT_EQ(rt.liveObjectIds(), before);
    Ref kept = rt.type("System.Object").create();
    const gxhost::Id id = kept.release();
    EXPECT_TRUE(kept.isNull());
    EXPECT_EQ(rt.liveObjectIds(), before + 1);
    rt.defaultAgent().freeInstance(id);
}

TEST_F(Typed, ManyThreadsShareRefs) {
    Ref list = rt.type("System.Collections.ArrayList").create();
    Ref synced = rt.type("System.Collections.ArrayList").call("Synchronized", list);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                Ref copy = synced;
                copy.call("Add", t * 1000 + i);
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(list.get("Count").as<int>(), 1600);
}

// A call's values live in the calling frame until the call: collections running meanwhile on another
// thread must neither free nor move them.
TEST_F(Typed, ArgumentsSurviveCollectionsOnOtherThreads) {
    std::atomic<bool> done{false};
    std::thread collector([&] {
        while (!done)
            rt.type("System.GC").call("Collect");
    });
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 400; ++i) {
                const std::string a = "a" + std::to_string(i), b = "b" + std::to_string(t);
                if (rt.type("System.Math").call("Max", i, i + 1).as<int>() != i + 1 ||
                    rt.type("System.Math").call("Max", 0.5 * i, -1.0).as<double>() != 0.5 * i ||
                    rt.type("System.String").call("Concat", a, b).as<std::string>() != a + b)
                    ++wrong;
            }
        });
    for (auto& thread : threads)
        thread.join();
    done = true;
    collector.join();
    EXPECT_EQ(wrong, 0);
}

}  // namespace

namespace {

TEST_F(Typed, HandlersGetTheEventsArguments) {
    test::LiveCounts hostCounts;  // deliveries go through the host runtime's cookies and callbacks
    Ref items = rt.type("System.Collections.ObjectModel.ObservableCollection`1[[System.Int32, mscorlib]]", "System").create();
    std::vector<int> actions;
    std::string senderType;
    {
        auto sub = items.on("CollectionChanged", [&](Ref sender, Ref args) {
            senderType = sender.typeName();
            actions.push_back(args.get("Action").as<int>());
        });
        items.call("Add", 1);
        items.call("Clear");
    }
    items.call("Add", 2);  // after the subscription went
    EXPECT_EQ(actions, (std::vector<int>{0, 4}));  // Add, Reset
    EXPECT_EQ(senderType.substr(0, 45), "System.Collections.ObjectModel.ObservableColl");
}

}  // namespace

namespace {

/// Typed delegates count what the host runtime holds too: their invocations go through its cookies.
class TypedDelegate : public Typed {
protected:
    test::LiveCounts hostCounts;
    gxhost::Type list = rt.type("System.Collections.Generic.List`1[[System.Int32]]");
    /// A List<int> of the values.
    Ref listOf(const std::vector<int>& values) { return list.create(values); }
};

TEST_F(TypedDelegate, FrameworkCallsInvokeTypedCallables) {
    Ref descending = rt.delegate("System.Comparison`1[[System.Int32]]", [](int a, int b) { return b - a; });
    Ref numbers = rt.type("System.Linq.Enumerable", "System.Core").call("ToArray", std::vector<int>{3, 1, 4, 1, 5, 9, 2, 6});
    rt.type("System.Array").call("Sort", numbers, descending);
    EXPECT_EQ(numbers.as<std::vector<int>>(), (std::vector<int>{9, 6, 5, 4, 3, 2, 1, 1}));

    Ref items = listOf({7, 8});
    Ref toText = rt.delegate("System.Converter`2[[System.Int32],[System.String]]",
                             [](int v) { return "n" + std::to_string(v); });
    EXPECT_EQ(items.call("ConvertAll", toText).call("ToArray").as<std::vector<std::string>>(),
              (std::vector<std::string>{"n7", "n8"}));

    // A callable that invokes another typed delegate on the same thread: each invocation has its own answer.
    Ref square = rt.delegate("System.Func`2[[System.Int32],[System.Int32]]", [](int v) { return v * v; });
    Ref nested = rt.delegate("System.Converter`2[[System.Int32],[System.String]]",
                             [&](int v) { return std::to_string(square.call("Invoke", v).as<int>()); });
    EXPECT_EQ(items.call("ConvertAll", nested).call("ToArray").as<std::vector<std::string>>(),
              (std::vector<std::string>{"49", "64"}));

    int64_t sum = 0;
    items.call("ForEach", rt.delegate("System.Action`1[[System.Int32]]", [&](int v) { sum += v; }));
    EXPECT_EQ(sum, 15);

    // Refs and optional values both ways; the builder made in the callable lives on in the invoker.
    Ref build = rt.delegate("System.Func`3[[System.Object],[System.Object],[System.Text.StringBuilder]]",
                            [&](std::optional<std::string> text, Ref tail) {
                                Ref sb = rt.type("System.Text.StringBuilder").create(text.value_or("-"));
                                return sb.call("Append", tail.isNull() ? std::string("null") : tail.toString());
                            });
    EXPECT_EQ(build.call("Invoke", "ab", rt.type("System.Version").create("4.2")).call("ToString").as<std::string>(),
              "ab4.2");
    EXPECT_EQ(build.call("Invoke", nullptr, nullptr).call("ToString").as<std::string>(), "-null");
}

TEST_F(TypedDelegate, EventsAndDelegatesNestedInEachOthersCallablesKeepTheirOwnAnswers) {
    // A delegate's callable raises an event whose handler invokes another delegate: the event's delivery
    // between the two delegates' takes no answer and leaves the outer one's to come.
    Ref items = rt.type("System.Collections.ObjectModel.ObservableCollection`1[[System.Int32, mscorlib]]", "System").create();
    Ref square = rt.delegate("System.Func`2[[System.Int32],[System.Int32]]", [](int v) { return v * v; });
    int seen = 0;
    auto sub = items.on("CollectionChanged", [&](Ref, Ref) { seen = square.call("Invoke", items.get("Count").as<int>()).as<int>(); });
    Ref addThenAnswer = rt.delegate("System.Func`2[[System.Int32],[System.Int32]]", [&](int v) {
        items.call("Add", v);
        return seen + v;
    });
    EXPECT_EQ(addThenAnswer.call("Invoke", 5).as<int>(), 1 + 5);
    EXPECT_EQ(addThenAnswer.call("Invoke", 6).as<int>(), 4 + 6);
    // A delegate answered in the callable before the event, and one in the event's handler, each keep theirs.
    Ref answerThenAdd = rt.delegate("System.Func`2[[System.Int32],[System.Int32]]", [&](int v) {
        Ref inner = square.call("Invoke", v);
        items.call("Add", v);
        return inner.as<int>() + seen;
    });
    EXPECT_EQ(answerThenAdd.call("Invoke", 2).as<int>(), 4 + 9);
}

TEST_F(TypedDelegate, ManyManagedThreadsInvokeOneDelegateAtOnce) {
    std::atomic<int64_t> calls{0};
    Ref text = rt.delegate("System.Func`2[[System.Int32],[System.String]]", [&](int i) {
        ++calls;
        return "n" + std::to_string(i);
    });
    test::expectCleanRunOfThreads(
        rt.type("Fixtures.Invokers", "Events").call("TextsFromThreads", 8, 1500, text).as<std::string>(), calls,
        "answers that were not the argument's text");
}

TEST_F(TypedDelegate, InvocationsAndTheRefsEndLeaveNothingBehind) {
    Ref items = listOf(std::vector<int>(500, 1));
    const int64_t before = rt.liveObjectIds();
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> callable = token;
    {
        Ref ascending = rt.delegate("System.Comparison`1[[System.Int32]]",
                                    [token = std::move(token)](int a, int b) { return a < b ? -1 : a > b; });
        for (int round = 0; round < 20; ++round)
            items.call("Sort", ascending);
        EXPECT_EQ(rt.liveObjectIds(), before + 1) << "the delegate's own identifier, and nothing of its calls";
        EXPECT_FALSE(callable.expired());
    }
    EXPECT_EQ(rt.liveObjectIds(), before);
    EXPECT_TRUE(callable.expired()) << "the callable outlived its Ref";
}

TEST_F(TypedDelegate, AThrowingCallableFailsItsInvoker) {
    Ref items = listOf({2, 1, 3});
    struct Case {
        const char* name;
        std::function<int(int, int)> compare;
        const char* exceptionType;  // the innermost managed exception the invoker's caller sees
        const char* text;
    };
    const std::vector<Case> cases = {
        {"a C++ exception", [](int, int) -> int { throw std::runtime_error("no order here"); }, "Korrand.Gorix.DNError",
         "no order here"},
        {"a managed failure in the callable",
         [&](int, int) { return rt.type("System.Int32").call("Parse", "x").as<int>(); }, "Korrand.Gorix.DNError",
         "System.Int32.Parse"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ref compare = rt.delegate("System.Comparison`1[[System.Int32]]", [&c](int a, int b) { return c.compare(a, b); });
        try {
            items.call("Sort", compare);
            ADD_FAILURE() << "the sort succeeded";
        } catch (const gxhost::Error& e) {
            EXPECT_EQ(e.exceptionType(), c.exceptionType) << e.summary();
            EXPECT_NE(e.summary().find(c.text), std::string::npos) << e.summary();
        }
    }
    // The process goes on, and so does the list.
    EXPECT_EQ(items.get("Count").as<int>(), 3);
}

TEST_F(TypedDelegate, ASignatureThatDoesNotFitIsRefused) {
    EXPECT_THROW(rt.delegate("System.Comparison`1[[System.Int32]]", [](int a) { return a; }), gxhost::Error);
    EXPECT_THROW(rt.delegate("System.Func`1[[System.Int32]]", [] {}), gxhost::Error);
    EXPECT_THROW(rt.delegate("System.String", [] { return 1; }), gxhost::Error);
}

}  // namespace
