// make_test_times: synthetic picks for the events and stations of the input
// catalogue or of a located real-data model, traced as bent rays through the
// test model (ref_syn.dat scaled by the anomaly pattern of anomaly.dat) with
// noise from the noise histogram or the located model's residuals, written
// as data/rays_syn.dat in the pick catalogue's layout.
#include <string>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "catalogue/event_rays.hpp"
#include "io/console.hpp"
#include "io/output_set.hpp"
#include "io/params.hpp"
#include "io/paths.hpp"
#include "io/platform.hpp"
#include "io/program_end.hpp"
#include "io/startup.hpp"
#include "io/text_io.hpp"
#include "location/handover.hpp"
#include "location/location.hpp"
#include "models/anomaly_model.hpp"
#include "models/refmod.hpp"
#include "synthetic/noise.hpp"
#include "synthetic/test_times.hpp"

namespace {

void make_test_times() {
    // (1) run context, parameters, the test model switched on
    const run_context rc = start_up({.records = 2});
    general.key_1ref_2syn = 2;
    const synth_param_t& s = synth_param;
    if (general.key_1real_2syn != 2)
        stop_program(list_line(" make_test_times runs in synthetic mode only: key_1real_2syn=", general.key_1real_2syn));
    if (general.key_ft1_xy2 != 1) stop_program(" areas in km are not supported by make_test_times");

    // (2) the event source must be there before anything is touched
    const bool located = s.kod_ini1_mod2 == 2;
    const std::string source = located ? rays_file(s.ar_ini, s.md_ini, s.it_ini[0] - '0') : catalogue_rays_file(rc.ar);
    if (located && !file_exists(source))
        stop_program(" Cannot find file ../../DATA/" + s.ar_ini + "/" + s.md_ini + "/data/rays" + s.it_ini + ".dat");
    if (!located && !file_exists(source)) stop_program(" file " + source + " does not exist");
    make_dirs(tmp_dir("1D_mod"));
    make_dirs(data_dir(rc.ar, rc.md));

    // (3) noise table and test model
    say(" Forward modeling: ar=", rc.ar, " md=", rc.md);
    say(" ar_ini=", s.ar_ini, " md_ini=", s.md_ini, " it_ini=", s.it_ini);
    noise_generator gen = fresh_noise_generator();
    // Without draws from the histogram, kind 1 adds no noise (kind 0).
    const int noise_kind = (prepare_noise(gen) || s.kod_noise != 1) ? s.kod_noise : 0;
    read_vref(rc.ar, rc.md);
    read_anom(rc.ar, rc.md);

    // (4) stations, (5) events and picks
    set_station_coord(read_station_list(catalogue_stations_file(rc.ar)), true);
    std::vector<synthetic_event> events =
        located ? events_from_located(read_event_rays(source, station_coord.nstat, true, general.key_true1 == 1, true), source,
                                      station_coord.nstat)
                : events_from_catalogue(read_catalogue(source, catalogue_mode::dated, station_coord.nstat));

    // (6) traced times with noise, (7) the output whole and the closing line
    synthetic_counts c;
    const std::string text = synthetic_catalogue(events, noise_kind, gen, c);
    output_set out;
    out.write_text(rays_syn_file(rc.ar, rc.md), text);
    out.commit();
    say(" nzt=", c.nzt, " nray=", c.nray, " np=", c.np, " ns=", c.ns);
}

}  // namespace

int main() { return run_main(make_test_times); }
