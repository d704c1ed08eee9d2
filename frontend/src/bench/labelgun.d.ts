// The part of labelgun's interface the Auto Arrange benchmark uses.
declare module "labelgun" {
  export default class Labelgun {
    constructor(hideLabel: (label: unknown) => void, showLabel: (label: unknown) => void, entries?: number);
    ingestLabel(
      boundingBox: { bottomLeft: [number, number]; topRight: [number, number] },
      id: string | number,
      weight: number,
      labelObject: unknown,
      labelName: string,
      isDragged: boolean,
    ): void;
    update(onlyChanges?: boolean): void;
  }
}
