// The map's chosen background on the map itself: the style the user picked (kept
// for the next map), and Zarvo Streets whole or as names over the pictures.
import type L from "leaflet";
import { useEffect, useMemo, useState } from "react";
import { describeFailure } from "../shell";
import { baseLayer } from "./baseLayers";
import { readMapServices, readMapStyle, readSatelliteStreetNames, readStreetTilesPath, writeMapStyle, writeSatelliteStreetNames, type MapStyle } from "./mapSettings";

export function useBaseMap(map: L.Map | null, allowed: boolean) {
  const services = useMemo(readMapServices, []);
  const [style, setStyle] = useState<MapStyle>(readMapStyle);
  const [streetNames, setStreetNames] = useState(readSatelliteStreetNames);
  const [streetsFailure, setStreetsFailure] = useState<string | null>(null);
  const localStreets = readStreetTilesPath() !== null;
  // Zarvo Streets: whole, or its names over the pictures. A local street-map file needs no Map Access.
  const streets = style === "zarvo" ? (allowed || localStreets ? "full" : null) : style === "satellite" && streetNames && allowed ? "names" : null;
  useEffect(() => {
    if (!map) return;
    setStreetsFailure(null);
    const layer = baseLayer(style, allowed, services);
    layer?.addTo(map);
    let gone = false;
    let streetLayer: L.Layer | null = null;
    if (streets)
      void import("./streets/ZarvoStreetsLayer")
        .then((m) => m.zarvoStreetsLayer(map, streets === "names"))
        .then((made) => {
          if (gone) return;
          streetLayer = made;
          made.addTo(map);
        })
        .catch((error) => {
          if (!gone) setStreetsFailure(describeFailure(error));
        });
    return () => {
      gone = true;
      layer?.remove();
      streetLayer?.remove();
    };
  }, [map, style, allowed, services, streets]);

  const chooseStyle = (next: MapStyle) => {
    setStyle(next);
    writeMapStyle(next);
  };
  const chooseStreetNames = (on: boolean) => {
    setStreetNames(on);
    writeSatelliteStreetNames(on);
  };
  return { style, chooseStyle, streetNames, chooseStreetNames, streetsFailure, localStreets };
}
