#include "platform/copyright_file.h"
#include "platform/engine_info.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using platform::CopyrightPart;
using platform::EngineInfo;
using platform::parse_copyright;

namespace {

const char *SAMPLE = R"(Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: sample
# a comment line

Files: *
Copyright: 2016-2022 The Sample Company Ltd.
           Copyright (C) 2001 Jane Doe <jane@example.org>
License: LGPL-3 or GPL-2

Files: src/3rdparty/zlib/*
Copyright: (c) 1995-2017 Jean-loup Gailly and Mark Adler
License: Zlib
 This software is provided 'as-is'.
 .
 Permission is granted to anyone.

Files: tests/*
Copyright: 2016-2022 The Sample Company Ltd.
           Copyright (C) 2001 Jane Doe <jane@example.org>
License: LGPL-3 or GPL-2

Files: debian/*
Copyright: 2020 A Packager
License: BSD-3-clause

License: LGPL-3
 On Debian systems, the complete text of the GNU Lesser General Public
 License version 3 can be found in "/usr/share/common-licenses/LGPL-3".

License: BSD-3-clause
 Redistribution and use in source and binary forms...
)";

TEST(CopyrightFile, PartsHoldersAndLicenceTexts)
{
    const auto file = parse_copyright(QString::fromUtf8(SAMPLE));
    ASSERT_EQ(file.parts.size(), 2) << "duplicate part merged, packaging part left out";
    EXPECT_EQ(file.parts[0], (CopyrightPart{{"2016-2022 The Sample Company Ltd.", "2001 Jane Doe <jane@example.org>"},
                                            "LGPL-3 or GPL-2"}));
    EXPECT_EQ(file.parts[1], (CopyrightPart{{"1995-2017 Jean-loup Gailly and Mark Adler"}, "Zlib"}));
    EXPECT_EQ(file.main_license, "LGPL-3 or GPL-2");
    // The lone " ." line stands for an empty line, and the one-space indent is dropped.
    EXPECT_EQ(file.licenses.value("Zlib"), "This software is provided 'as-is'.\n\nPermission is granted to anyone.");
    EXPECT_TRUE(file.licenses.value("LGPL-3").contains("License version 3"));
    // Leaving out the packaging part does not drop the licence text that it used.
    EXPECT_TRUE(file.licenses.contains("BSD-3-clause"));
    // The text merely points to a file under /usr/share/common-licenses; the last piece of that
    // path is the reference.
    EXPECT_EQ(platform::common_license_reference(file.licenses.value("LGPL-3")), "LGPL-3");
}

TEST(CopyrightFile, TextThatIsNotMachineReadableGivesNothing)
{
    EXPECT_TRUE(parse_copyright("This package was debianized by someone.\n\nIt is GPL.\n").parts.isEmpty());
    EXPECT_TRUE(parse_copyright("").parts.isEmpty());
}

TEST(CopyrightFile, LicenceExpressionsSplitIntoNames)
{
    EXPECT_EQ(platform::license_names("GPL-2+ or FTL"), (QStringList{"GPL-2+", "FTL"}));
    EXPECT_EQ(platform::license_names("libjpeg and BSD-3-clause and Zlib"), (QStringList{"libjpeg", "BSD-3-clause", "Zlib"}));
    // "with" binds an exception to its licence, so this is one name, unlike the "or" and "and"
    // lists above.
    EXPECT_EQ(platform::license_names("GPL-3 with Qt-1.0 exception"), (QStringList{"GPL-3 with Qt-1.0 exception"}));
}

TEST(EngineInfo, VersionTagIsTheRunningRuntime)
{
    // qVersion() names the Qt library loaded at run time, while QT_VERSION_MAJOR below is the one
    // compiled against.
    EXPECT_EQ(EngineInfo::version_tag(), QString::fromLatin1(qVersion()) + ".stable");
    EXPECT_TRUE(QRegularExpression("^\\d+\\.\\d+\\.\\d+\\.[a-z]+$").match(EngineInfo::version_tag()).hasMatch());
    EXPECT_EQ(EngineInfo::major(), QT_VERSION_MAJOR);
}

TEST(EngineInfo, ComponentsAndLicencesWereGatheredAtBuildTime)
{
    const auto &components = EngineInfo::components();
    ASSERT_GE(components.size(), 5);
    EXPECT_EQ(components.front().name, "Qt Base");
    QStringList names;
    for (const auto &c : components) {
        names << c.name;
        EXPECT_FALSE(c.parts.isEmpty()) << c.name.toStdString();
        for (const auto &part : c.parts)
            EXPECT_FALSE(part.license.isEmpty()) << c.name.toStdString();
    }
    EXPECT_TRUE(names.contains("OpenSSL"));
    EXPECT_TRUE(names.contains("QCoro"));

    const auto &licenses = EngineInfo::licenses();
    EXPECT_TRUE(licenses.value("LGPL-3").contains("GNU LESSER GENERAL PUBLIC LICENSE")) << "full text from the common licences";
    EXPECT_TRUE(licenses.contains("Apache-2.0"));
    EXPECT_TRUE(EngineInfo::license_text().startsWith(EngineInfo::name() + " is licensed under"));
    EXPECT_TRUE(EngineInfo::license_text().contains("GNU LESSER GENERAL PUBLIC LICENSE"));
    EXPECT_EQ(EngineInfo::name(), "Qt");
}

} // namespace
