// Style sheets imported as text, for the files the front end writes.
declare module "*.css?inline" {
  const css: string;
  export default css;
}

/** The day the front end was built, as "YYYY-MM-DD". */
declare const __BUILD_DATE__: string;
