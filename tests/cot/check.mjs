// Reads CoT with @tak-ps/node-cot, a CoT implementation independent of
// Lumora's, for the team tests.
//   node check.mjs parse FILE...   one JSON line per file: what node-cot read
//   node check.mjs line LAT1 LON1 LAT2 LON2 CALLSIGN
//                                  a two-point drawing line (u-d-f) as XML
import fs from 'node:fs';
import CoT from '@tak-ps/node-cot';

const [mode, ...args] = process.argv.slice(2);
if (mode === 'parse') {
    for (const file of args) {
        const xml = fs.readFileSync(file, 'utf8');
        try {
            const cot = new CoT(xml); // validates against node-cot's schema
            const feature = cot.to_geojson();
            const detail = cot.raw.event.detail || {};
            const attrs = (name) => (detail[name] && detail[name]._attributes) || null;
            // The TAK protocol (protobuf) form must carry it too.
            const back = CoT.from_proto(cot.to_proto());
            console.log(JSON.stringify({
                file, ok: true,
                type: cot.raw.event._attributes.type,
                uid: cot.raw.event._attributes.uid,
                how: cot.raw.event._attributes.how,
                point: cot.raw.event.point._attributes,
                geometry: feature.geometry,
                callsign: feature.properties.callsign,
                course: feature.properties.course,
                lumora: attrs('__lumora'),
                resend: attrs('__lumora_resend'),
                range: attrs('range'), bearing: attrs('bearing'), northRef: attrs('northRef'),
                ellipse: detail.shape && detail.shape.ellipse ? detail.shape.ellipse._attributes : null,
                protoType: back.raw.event._attributes.type,
                protoPoint: back.raw.event.point._attributes,
            }));
        } catch (err) {
            console.log(JSON.stringify({ file, ok: false, error: String(err && err.message || err) }));
        }
    }
} else if (mode === 'line') {
    const [lat1, lon1, lat2, lon2, callsign] = args;
    const stale = new Date(Date.now() + 600 * 1000).toISOString();
    const cot = CoT.from_geojson({
        id: `kraken-${callsign}-1`, type: 'Feature',
        properties: { callsign, stale, remarks: 'DOA line' },
        geometry: { type: 'LineString', coordinates: [[Number(lon1), Number(lat1)], [Number(lon2), Number(lat2)]] },
    });
    process.stdout.write(cot.to_xml());
} else {
    console.error('usage: check.mjs parse FILE... | line LAT1 LON1 LAT2 LON2 CALLSIGN');
    process.exit(2);
}
