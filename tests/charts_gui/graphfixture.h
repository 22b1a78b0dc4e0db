// A program folder with processes written by hand, recorders for status texts, and helpers
// that open column graphs and wait for their fills.
#pragma once

#include "../measure_table/processfixture.h"
#include "../measure_units/unitsguard.h"
#include "base/generalstatus.h"
#include "base/inifile.h"
#include "base/refreshsignals.h"
#include "charts/draw/chartplot.h"
#include "charts/draw/columnchart.h"
#include "charts/ui/graph.h"
#include "scriptedprompter.h"
#include "waituntil.h"

#include <QApplication>
#include <QDir>
#include <cmath>
#include <gtest/gtest.h>

class GraphFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QDir().mkpath(paths::configFolder());
        UnitsGuard::set(units::Celsius, units::Millimetre, units::Degrees, units::Pascal);
        status::setGeneralSink([this](const QString &t) { general << t; });
        status::setPanelSink([this](const QString &t) { panel << t; });
    }
    void TearDown() override
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        status::setGeneralSink(nullptr);
        status::setPanelSink(nullptr);
    }

    // A process of `channels` temperature channels on adapter 1 whose channel c reads
    // value(c, i) at reading i (an error marker where it gives NaN).
    QString writeProcess(const QString &name, int readings, int channels,
                         const std::function<float(int, int)> &value, const QString &period = "10 sec")
    {
        QString adapter = "Adapter01=0";
        for (int c = 0; c < channels; ++c)
            adapter += ",1";
        const QString ini = p.writeIni(name, readings, period, {adapter});
        p.writeBin(name, patterns(0, readings, channels, value));
        return ini;
    }
    static std::vector<uint32_t> patterns(int first, int end, int channels, const std::function<float(int, int)> &value)
    {
        std::vector<uint32_t> out;
        for (int i = first; i < end; ++i)
            for (int c = 0; c < channels; ++c) {
                const float v = value(c, i);
                out.push_back(std::isnan(v) ? 0xFFFFFFFFu : ProcessFixture::f(v));
            }
        return out;
    }
    void setPoint(const QString &ini, int point)
    {
        IniFile(ini).writeString("ProcParam", "Point", QString::number(point));
    }

    // Opens a graph and waits for its first fill.
    TfrmGraph *open(const QString &ini, int position, const QString &head0 = "Ad1D3", const QString &head1 = "Temperature, °C")
    {
        TfrmGraph *g = TfrmGraph::open(nullptr, ini, position, head0, head1);
        EXPECT_TRUE(waitUntil([&] { return g->fillCount() > 0; }, 5000));
        QCoreApplication::processEvents();
        return g;
    }
    // Raises a graph's signal and waits for the fill it brings.
    static bool refill(TfrmGraph *g)
    {
        const int before = g->fillCount();
        g->refreshSignal()->raise();
        return waitUntil([&] { return g->fillCount() > before; }, 5000);
    }
    // The drawn line after a replot: (key, value) pairs, NaN values kept.
    static std::vector<std::pair<double, double>> line(TfrmGraph *g)
    {
        g->plot()->replot();
        std::vector<std::pair<double, double>> out;
        for (const QCPGraphData &d : *g->chart()->series1()->data())
            out.emplace_back(d.key, d.value);
        return out;
    }
    QString mainValue(const QString &key) { return IniFile(paths::mainIni()).readString("FormGraph", key, "<missing>"); }

    UnitsGuard unitsGuard;
    ProcessFixture p;
    ScriptedPrompter prompter;
    QStringList general, panel;
};
