// The reply descriptor type: what each accessor gives for each kind of value.

#include "platform/EventDescriptor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using D = EventDescriptor;

// One descriptor together with what each accessor must return for it.
struct AccessorCase {
    // Makes gtest print the label; otherwise it would dump the raw bytes of the struct.
    friend void PrintTo(const AccessorCase& c, std::ostream* os) { *os << c.label; }
    const char* label;
    D value;
    DescriptorType type;
    // nullopt means the value has no text form, which differs from an empty text.
    std::optional<QString> text;
    bool flag;
    qint32 integer;
    // Size of data() in bytes. Text takes two per UTF-16 unit, so "abc" gives 6 and the five
    // characters of " -42 " give 10.
    qsizetype dataSize;
};

class EventDescriptorAccessors : public ::testing::TestWithParam<AccessorCase> {};

TEST_P(EventDescriptorAccessors, ReadEachKindOfValue)
{
    const AccessorCase& c = GetParam();
    EXPECT_EQ(c.value.descriptorType(), c.type) << descriptorTypeName(c.value.descriptorType()).toStdString();
    EXPECT_EQ(c.value.stringValue(), c.text);
    EXPECT_EQ(c.value.booleanValue(), c.flag);
    EXPECT_EQ(c.value.int32Value(), c.integer);
    EXPECT_EQ(c.value.data().size(), c.dataSize);
    // A value that is not a list has no items, and even index 1, the first of a list, gives
    // nothing.
    EXPECT_EQ(c.value.numberOfItems(), 0);
    EXPECT_FALSE(c.value.descriptorAtIndex(1));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EventDescriptorAccessors,
    ::testing::Values(
        AccessorCase{"null", D(), DescriptorTypes::null, std::nullopt, false, 0, 0},
        AccessorCase{"text", D::text(QStringLiteral("abc")), DescriptorTypes::text, QStringLiteral("abc"), false, 0, 6},
        AccessorCase{"textTrue", D::text(QStringLiteral("TRUE")), DescriptorTypes::text, QStringLiteral("TRUE"), true, 0, 8},
        AccessorCase{"textNumber", D::text(QStringLiteral(" -42 ")), DescriptorTypes::text, QStringLiteral(" -42 "), false, -42, 10},
        AccessorCase{"true", D::boolean(true), DescriptorTypes::boolean, QStringLiteral("true"), true, 1, 1},
        AccessorCase{"int", D::int32(-7), DescriptorTypes::int32, QStringLiteral("-7"), true, -7, 4},
        AccessorCase{"zero", D::int32(0), DescriptorTypes::int32, QStringLiteral("0"), false, 0, 4},
        AccessorCase{"real", D::real(2.75), DescriptorTypes::real, QStringLiteral("2.75"), true, 2, 8},
        AccessorCase{"hugeReal", D::real(1e12), DescriptorTypes::real, QStringLiteral("1000000000000"), true, 0, 8},
        AccessorCase{"nan", D::real(std::nan("")), DescriptorTypes::real, QStringLiteral("nan"), true, 0, 8},
        AccessorCase{"fileURL", D::fileURL(QUrl::fromLocalFile(QStringLiteral("/a"))), DescriptorTypes::fileURL, std::nullopt,
                     false, 0, 9},
        AccessorCase{"color", D::rgbColor(1, 2, 3), DescriptorTypes::rgbColor, std::nullopt, false, 0, 6},
        AccessorCase{"bytes", D::data(DescriptorTypes::png, QByteArray(10, 'x')), DescriptorTypes::png, std::nullopt, false, 0, 10}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(EventDescriptor, ListsCountAndIndexFromOne)
{
    const D list = D::list({D::text(QStringLiteral("a")), D::int32(2)});
    EXPECT_EQ(list.descriptorType(), DescriptorTypes::list);
    EXPECT_EQ(list.numberOfItems(), 2);
    // Index 0 is out of range, as are 3 and -1; none of them wraps or is clamped to a neighbour.
    EXPECT_FALSE(list.descriptorAtIndex(0));
    EXPECT_EQ(list.descriptorAtIndex(1)->stringValue(), QStringLiteral("a"));
    EXPECT_EQ(list.descriptorAtIndex(2)->int32Value(), 2);
    EXPECT_FALSE(list.descriptorAtIndex(3));
    EXPECT_FALSE(list.descriptorAtIndex(-1));
    EXPECT_FALSE(list.stringValue());
    EXPECT_TRUE(list.data().isEmpty());
    // A list has no scalar value: no text, no data and 0 as integer.
    EXPECT_EQ(list.int32Value(), 0);
}

TEST(EventDescriptor, Coercions)
{
    const D number = D::int32(5);
    // Coercing to the type a value already has gives an equal value.
    EXPECT_EQ(number.coerceToDescriptorType(DescriptorTypes::int32), number);
    EXPECT_EQ(number.coerceToDescriptorType(DescriptorTypes::text), D::text(QStringLiteral("5")));
    EXPECT_EQ(D::text(QStringLiteral("true")).coerceToDescriptorType(DescriptorTypes::boolean), D::boolean(true));
    // A conversion that does not exist gives an empty result instead of a default value.
    EXPECT_FALSE(number.coerceToDescriptorType(DescriptorTypes::tiff));
    EXPECT_FALSE(D::list({}).coerceToDescriptorType(DescriptorTypes::text));
    EXPECT_FALSE(D().coerceToDescriptorType(DescriptorTypes::text));

    const D tiff = D::data(DescriptorTypes::tiff, QByteArray("II*", 3));
    // The object carries no data of its own; withCoercion attaches a ready answer for one type,
    // and asking for another, such as PNG, still gives nothing.
    const D image = D::data(DescriptorTypes::object, {}).withCoercion(DescriptorTypes::tiff, tiff);
    EXPECT_EQ(image.coerceToDescriptorType(DescriptorTypes::tiff), tiff);
    EXPECT_TRUE(image.data().isEmpty());
    EXPECT_FALSE(image.coerceToDescriptorType(DescriptorTypes::png));
    EXPECT_NE(image, D::data(DescriptorTypes::object, {})) << "the coercion is part of the value";
}

TEST(EventDescriptor, ColoursAreSixBigEndianBytes)
{
    // Each channel is 16 bits with the high byte first: 0x8000 becomes 80 00 and 0x0001 becomes 00
    // 01.
    EXPECT_EQ(D::rgbColor(0xFFFF, 0x8000, 0x0001).data(), QByteArray::fromHex("ffff80000001"));
}

TEST(EventDescriptor, TypeNames)
{
    EXPECT_EQ(descriptorTypeName(DescriptorTypes::list), QStringLiteral("list"));
    EXPECT_EQ(descriptorTypeName(fourCharCode("PNGf")), QStringLiteral("PNGf"));
    // The four bytes are read as characters from the highest down; the zero byte is not printable
    // and becomes "?", and 41 42 43 give ABC.
    EXPECT_EQ(descriptorTypeName(0x00414243), QStringLiteral("?ABC"));
}

} // namespace
